#include "tooldeck/ToolDeckProgram.h"

int main(int argc, char** argv) {
    return orvo::tooldeck::RunToolDeck(argc, argv);
}

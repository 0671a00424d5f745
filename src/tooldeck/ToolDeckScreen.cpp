#include "tooldeck/ToolDeckScreen.h"

namespace orvo::tooldeck {

TToolDeckScreen& HostScreen() {
    static TToolDeckScreen screen;
    return screen;
}

} // namespace orvo::tooldeck

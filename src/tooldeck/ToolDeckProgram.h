#pragma once
// ToolDeck's start-up and end: window mode or remote-command mode, the plug-ins loaded before
// either, and released on every way out.

namespace orvo::tooldeck {

int RunToolDeck(int argc, char** argv);

} // namespace orvo::tooldeck

#pragma once
// Per-thread COM set-up with a logged outcome. Call in pairs on the same worker thread.
void CallCoInit();
void CallCoUnInit();

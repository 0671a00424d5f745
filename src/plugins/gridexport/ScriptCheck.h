#pragma once
// The check a script passes before it is sent: no data-changing command word anywhere in it.
#include <QString>
#include <optional>

// The message of the "Query Error" box when the script is refused, or nothing when it may run.
// "INSERT", "UPDATE" and "DELETE" are found as plain substrings of the upper-cased text (inside
// other words, comments and literals too). A script that could end the window's read-only
// transaction (COMMIT, or switching implicit transactions off) is refused as a word.
std::optional<QString> ScriptRefusal(const QString& AScript);

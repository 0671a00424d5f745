#pragma once
// Small helpers shared by the tests: temporary folders, environment overrides, file I/O and
// waiting for a condition with a deadline.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>

namespace orvo::test {

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value);
    ~ScopedEnv();

private:
    QByteArray FName;
    std::optional<QByteArray> FOld;
};

// A temporary folder removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    QString path() const { return FDir.path(); }
    QString file(const QString& name) const { return FDir.filePath(name); }

private:
    QTemporaryDir FDir;
};

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// A socket of the type (SOCK_STREAM, SOCK_DGRAM) bound to a free port of 127.0.0.1, and that port;
// -1 when the system refuses one.
int bindLoopback(int type, int* port);

// Polls the condition every 10 ms until it holds or the timeout passes; returns the last result.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

} // namespace orvo::test

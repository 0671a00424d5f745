#pragma once
// The process log: one file per process in the executable's folder, named after the executable
// and the computer ("<exe>-<computer>.log"), the lines of every thread merged. An existing file is
// appended to after a fresh header; lines end in CR LF and pass through a 512-byte buffer (flushed
// when full, once a second by a background flusher, and at exit). The file is rotated at 2048 KB
// into "<exe>-<computer>.1.log" ... ".10.log", keeping 10; rotated files older than 2 days are
// gzip-compressed in place (".N.log.gz"). A folder that cannot be written is reported once and
// the process goes on without this log.
#include <QString>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace orvo::synlog {

enum class Level { Debug, Info, Warning, Error };

struct Options {
    QString folder;   // empty: the application folder
    QString baseName; // empty: "<exe>-<computer>"
    qint64 rotateBytes = 2048 * 1024;
    int keepFiles = 10;
    int archiveAfterDays = 2;
    int bufferBytes = 512;
    int flushIntervalMs = 1000; // 0: no background flusher
};

class ProcessLog {
public:
    explicit ProcessLog(Options options = {});
    ~ProcessLog();
    ProcessLog(const ProcessLog&) = delete;
    ProcessLog& operator=(const ProcessLog&) = delete;

    // The log of this process, created on first use with the default options.
    static ProcessLog& instance();

    void add(Level level, const QString& text);
    void flush();
    QString filePath() const;
    // Why the log is off, or empty while it works.
    QString failure() const;

private:
    bool openLocked();
    void writeLocked(const QByteArray& bytes);
    void flushLocked();
    void rotateLocked();
    void archiveOldLocked();
    QString rotatedName(int n) const;
    void flusherLoop();

    Options FOptions;
    QString FPath;
    mutable std::mutex FMutex;
    std::FILE* FFile = nullptr;
    qint64 FSize = 0;
    QByteArray FBuffer;
    bool FOpened = false;
    QString FFailure;
    std::condition_variable FWake;
    bool FStopping = false;
    std::thread FFlusher;
};

} // namespace orvo::synlog

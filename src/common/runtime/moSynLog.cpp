#include "runtime/moSynLog.h"

#include "platform/AppFolder.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

namespace orvo::synlog {
namespace {

const char* levelName(Level level) {
    switch (level) {
    case Level::Debug:
        return " debug ";
    case Level::Info:
        return " info  ";
    case Level::Warning:
        return " warn  ";
    case Level::Error:
        return " ERROR ";
    }
    return " info  ";
}

// gzip-compresses a file next to itself and removes the original when that worked.
bool gzipFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QString target = path + QStringLiteral(".gz");
    gzFile out = gzopen(QFile::encodeName(target).constData(), "wb6");
    if (!out)
        return false;
    bool ok = true;
    QByteArray chunk;
    while (ok && !(chunk = in.read(64 * 1024)).isEmpty())
        ok = gzwrite(out, chunk.constData(), static_cast<unsigned>(chunk.size())) == chunk.size();
    ok = gzclose(out) == Z_OK && ok;
    if (ok)
        QFile::remove(path);
    else
        QFile::remove(target);
    return ok;
}

} // namespace

ProcessLog::ProcessLog(Options options) : FOptions(std::move(options)) {
    const QString folder = FOptions.folder.isEmpty() ? appfolder::writableFolder() : FOptions.folder;
    const QString base = FOptions.baseName.isEmpty()
                             ? appfolder::applicationBaseName() + QLatin1Char('-') + appfolder::computerName()
                             : FOptions.baseName;
    FPath = QDir(folder).filePath(base + QStringLiteral(".log"));
}

ProcessLog::~ProcessLog() {
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    if (FFlusher.joinable())
        FFlusher.join();
    std::lock_guard lock(FMutex);
    flushLocked();
    if (FFile)
        std::fclose(FFile);
}

ProcessLog& ProcessLog::instance() {
    static ProcessLog log;
    return log;
}

QString ProcessLog::filePath() const {
    return FPath;
}

QString ProcessLog::failure() const {
    std::lock_guard lock(FMutex);
    return FFailure;
}

QString ProcessLog::rotatedName(int n) const {
    QString p = FPath;
    p.chop(4); // ".log"
    return p + QStringLiteral(".%1.log").arg(n);
}

bool ProcessLog::openLocked() {
    if (FOpened)
        return FFile != nullptr;
    FOpened = true;
    QDir().mkpath(QFileInfo(FPath).absolutePath());
    FFile = std::fopen(QFile::encodeName(FPath).constData(), "ab");
    if (!FFile) {
        FFailure =
            QStringLiteral("The process log %1 cannot be written (%2); the program goes on without it.")
                .arg(FPath, QString::fromLocal8Bit(std::strerror(errno)));
        debugoutput::write(FFailure);
        std::fprintf(stderr, "%s\n", FFailure.toLocal8Bit().constData());
        return false;
    }
    FSize = QFileInfo(FPath).size();
    archiveOldLocked();
    const QDateTime now = clock::now();
    const QString header =
        QStringLiteral("%1 (%2)\r\nHost=%3 User=%4 PID=%5 OS=%6\r\nProcess log started %7\r\n\r\n")
            .arg(appfolder::applicationFilePath(), now.toString(Qt::ISODate), appfolder::computerName(),
                 qEnvironmentVariable("USER"))
            .arg(::getpid())
            .arg(QSysInfo::prettyProductName(), now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    FBuffer += header.toUtf8();
    if (FOptions.flushIntervalMs > 0 && !FFlusher.joinable())
        FFlusher = std::thread([this] { flusherLoop(); });
    return true;
}

void ProcessLog::add(Level level, const QString& text) {
    std::lock_guard lock(FMutex);
    if (!openLocked())
        return;
    const QDateTime now = clock::now();
    QByteArray line = now.toString(QStringLiteral("yyyyMMdd hhmmss")).toLatin1();
    line += QByteArray::number(now.time().msec() / 10).rightJustified(2, '0');
    line += levelName(level);
    line += text.toUtf8();
    line += "\r\n";
    if (FSize + FBuffer.size() + line.size() > FOptions.rotateBytes && FSize + FBuffer.size() > 0) {
        flushLocked();
        rotateLocked();
        if (!FFile)
            return;
    }
    FBuffer += line;
    if (FBuffer.size() >= FOptions.bufferBytes)
        flushLocked();
}

void ProcessLog::flush() {
    std::lock_guard lock(FMutex);
    flushLocked();
}

void ProcessLog::flushLocked() {
    if (!FFile || FBuffer.isEmpty())
        return;
    writeLocked(FBuffer);
    FBuffer.clear();
}

void ProcessLog::writeLocked(const QByteArray& bytes) {
    const size_t n = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), FFile);
    std::fflush(FFile);
    FSize += static_cast<qint64>(n);
}

void ProcessLog::rotateLocked() {
    std::fclose(FFile);
    FFile = nullptr;
    for (int n = FOptions.keepFiles; n >= 1; --n) {
        for (const char* suffix : {"", ".gz"}) {
            const QString from = rotatedName(n) + QLatin1String(suffix);
            if (!QFile::exists(from))
                continue;
            if (n == FOptions.keepFiles) {
                QFile::remove(from);
            } else {
                const QString to = rotatedName(n + 1) + QLatin1String(suffix);
                QFile::remove(to);
                QFile::rename(from, to);
            }
        }
    }
    if (FOptions.keepFiles > 0) {
        const QString first = rotatedName(1);
        if (!QFile::rename(FPath, first)) // retried once: a scanner may hold the file a moment
            QFile::rename(FPath, first);
    } else {
        QFile::remove(FPath);
    }
    FFile = std::fopen(QFile::encodeName(FPath).constData(), "ab");
    FSize = FFile ? QFileInfo(FPath).size() : 0;
    if (!FFile) {
        FFailure = QStringLiteral("The process log %1 cannot be reopened after rotation (%2).")
                       .arg(FPath, QString::fromLocal8Bit(std::strerror(errno)));
        debugoutput::write(FFailure);
    }
    archiveOldLocked();
}

void ProcessLog::archiveOldLocked() {
    if (FOptions.archiveAfterDays <= 0)
        return;
    const QDateTime limit = clock::now().addDays(-FOptions.archiveAfterDays);
    for (int n = 1; n <= FOptions.keepFiles; ++n) {
        const QString name = rotatedName(n);
        const QFileInfo info(name);
        if (info.exists() && info.lastModified() < limit)
            gzipFile(name);
    }
}

void ProcessLog::flusherLoop() {
    std::unique_lock lock(FMutex);
    while (!FStopping) {
        FWake.wait_for(lock, std::chrono::milliseconds(FOptions.flushIntervalMs));
        flushLocked();
    }
}

} // namespace orvo::synlog

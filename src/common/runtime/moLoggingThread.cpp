#include "runtime/moLoggingThread.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "runtime/moFileSystem.h"
#include "runtime/moFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Moves AFrom to ATo unless ATo exists: a plain rename would replace it, and with it an earlier
// rotated file of the same second. Where the file system cannot rename without replacing, a hard
// link (which never replaces) and an unlink do the same; where neither works the move fails.
bool MoveWithoutReplacing(const QString& AFrom, const QString& ATo) {
    const QByteArray from = QFile::encodeName(AFrom);
    const QByteArray to = QFile::encodeName(ATo);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    if (::unlink(from.constData()) == 0)
        return true;
    ::unlink(to.constData()); // the live file stays where it was
    return false;
}

} // namespace

TmoLoggingThread::TmoLoggingThread() {
    // Bound through virtual calls, so that a subclass's versions are the ones used.
    SetOnThreadStart([this](TmoThread* sender) { WriteStartMarker(sender); });
    SetOnThreadTerminate([this](TmoThread* sender) { FlushMessages(sender); });
}

TmoLoggingThread::~TmoLoggingThread() {
    // Stop here, while the queue still exists, so that the flush at stop writes it all.
    StopAndWait();
}

void TmoLoggingThread::Log(const QString& ALogMessage, int AMessagePriority) {
    if (ALogMessage.trimmed().isEmpty() || AMessagePriority < FDebugLevel)
        return;
    auto message = std::make_unique<TmoLogMessage>();
    message->Message = ALogMessage;
    message->Timestamp = orvo::clock::now();
    std::lock_guard lock(FMessageListLock);
    FMessageList.push_back(std::move(message));
}

int TmoLoggingThread::QueuedCount() const {
    std::lock_guard lock(FMessageListLock);
    return static_cast<int>(FMessageList.size());
}

QString TmoLoggingThread::LineFor(const TmoLogMessage& message) const {
    if (!FSaveTimestamp)
        return message.Message;
    return message.Timestamp.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('|') + message.Message;
}

void TmoLoggingThread::WriteStartMarker(TmoThread*) {
    iCurrent = 0;
    dtLastCheckedSize = orvo::clock::now().addDays(-1); // the first pass checks the size
    WriteToFile(QString(StartMarkerLength, QLatin1Char('-')));
}

void TmoLoggingThread::DoExecute() {
    ++iCurrent;
    const QDateTime now = orvo::clock::now();
    if (iCurrent >= PassesPerSizeCheck || dtLastCheckedSize.secsTo(now) / 60 > MinutesPerSizeCheck) {
        dtLastCheckedSize = now;
        iCurrent = 0;
        FileMaintenence();
    }
    TmoLogMessage* first = nullptr;
    {
        std::lock_guard lock(FMessageListLock);
        if (!FMessageList.empty())
            first = FMessageList.front().get();
    }
    if (!first || !WriteToFile(LineFor(*first)))
        return;
    std::lock_guard lock(FMessageListLock);
    FMessageList.pop_front(); // only this thread removes, so the head is still `first`
}

void TmoLoggingThread::FlushMessages(TmoThread*) {
    std::lock_guard lock(FMessageListLock);
    while (!FMessageList.empty()) {
        WriteToFile(LineFor(*FMessageList.front()));
        FMessageList.pop_front();
    }
}

bool TmoLoggingThread::WriteToFile(const QString& ALine) {
    try {
        const QByteArray bytes = orvo::codepage::encode(ALine) + "\r\n";
        std::FILE* f = std::fopen(QFile::encodeName(FFilename).constData(), "ab");
        if (!f)
            return false;
        const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f) ==
                             static_cast<size_t>(bytes.size());
        const bool closed = std::fclose(f) == 0;
        return written && closed;
    } catch (...) {
        return false;
    }
}

bool TmoLoggingThread::CheckFileSize(int iMaxFilesize) {
    return static_cast<double>(moLocalFileSize(FFilename)) / 1024.0 >= iMaxFilesize;
}

void TmoLoggingThread::FileMaintenence() {
    if (FMaxFilesize <= 0 || !CheckFileSize(FMaxFilesize))
        return;
    const QString rotated = orvo::Format(QStringLiteral("%s.%s"), FFilename,
                                         orvo::clock::now().toString(QStringLiteral("yyMMdd-HHmmss")));
    if (!MoveWithoutReplacing(FFilename, rotated))
        return; // the live file keeps growing; its size is tested again at the next check
    std::FILE* f = std::fopen(QFile::encodeName(FFilename).constData(), "wb");
    if (!f)
        throw orvo::EOSError::fromErrno(errno, FFilename);
    std::fclose(f);
    if (FMaxNumFiles > 0)
        DeleteLastFile(FMaxNumFiles);
}

bool TmoLoggingThread::DeleteLastFile(int iMaxNumFiles) {
    const QFileInfo live(FFilename);
    const QString mask = orvo::Format(QStringLiteral("%s.%s*"), live.fileName(),
                                      orvo::clock::now().toString(QStringLiteral("yy")));
    QStringList files = moGetDirectoryList(live.absolutePath(), mask, true);
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (files.size() <= iMaxNumFiles)
        return false;
    return QFile::remove(files.first());
}

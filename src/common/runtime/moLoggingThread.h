#pragma once
// A run log written by a thread of its own: Log() queues from any thread, each 100 ms pass appends
// the first queued message as one line ("yyyymmdd-hhnnss|text", CR LF, 8-bit code page) to the live
// file, which is rotated by size into "<file>.yymmdd-hhnnss" and pruned by count within the year.
// A line that cannot be written stays first in the queue and is tried again; at stop the whole
// queue is written.
#include "runtime/moThread.h"

#include <QDateTime>
#include <QString>
#include <deque>
#include <memory>
#include <mutex>

class TmoLogMessage {
public:
    QString Message;
    QDateTime Timestamp;
};

class TmoLoggingThread : public TmoThread {
public:
    TmoLoggingThread();
    ~TmoLoggingThread() override;

    // Queue a message unless it is empty or only white space, or its priority is below DebugLevel.
    void Log(const QString& ALogMessage, int AMessagePriority);

    bool WriteToFile(const QString& ALine);
    bool CheckFileSize(int iMaxFilesize);
    bool DeleteLastFile(int iMaxNumFiles);
    void FileMaintenence();

    QString Filename() const { return FFilename; }
    void SetFilename(const QString& value) { FFilename = value; }
    int MaxFilesize() const { return FMaxFilesize; }
    void SetMaxFilesize(int value) { FMaxFilesize = value; }
    int MaxNumFiles() const { return FMaxNumFiles; }
    void SetMaxNumFiles(int value) { FMaxNumFiles = value; }
    bool SaveTimestamp() const { return FSaveTimestamp; }
    void SetSaveTimestamp(bool value) { FSaveTimestamp = value; }
    int DebugLevel() const { return FDebugLevel; }
    void SetDebugLevel(int value) { FDebugLevel = value; }

    // Messages waiting in the queue.
    int QueuedCount() const;

    static constexpr int StartMarkerLength = 51;
    static constexpr int PassesPerSizeCheck = 500;
    static constexpr int MinutesPerSizeCheck = 15;

protected:
    void DoExecute() override;
    void Initialise() override {}
    void Finalise() override {}
    virtual void WriteStartMarker(TmoThread* Sender);
    virtual void FlushMessages(TmoThread* Sender);

private:
    QString LineFor(const TmoLogMessage& message) const;

    int FMaxNumFiles = 10;
    QString FFilename;
    int FDebugLevel = 1;
    int FMaxFilesize = 1024;
    bool FSaveTimestamp = true;
    mutable std::mutex FMessageListLock;
    std::deque<std::unique_ptr<TmoLogMessage>> FMessageList;
    int iCurrent = 0;
    QDateTime dtLastCheckedSize;
};

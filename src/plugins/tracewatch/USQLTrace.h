#pragma once
// A server-side SQL trace of the Orvo server: defined to write completed batches of 10 ms and more
// to a file, started, stopped, removed, and the statement that reads the file back.
#include "database/moDatabaseManager.h"

#include <QString>
#include <memory>

// An object with a database manager of its own, on the trace connection (see TraceConnectionString).
class TDBAwareObject {
public:
    TDBAwareObject();
    virtual ~TDBAwareObject();
    TDBAwareObject(const TDBAwareObject&) = delete;
    TDBAwareObject& operator=(const TDBAwareObject&) = delete;

protected:
    std::unique_ptr<TmoDBManager> FConnection;
};

// The product's connection string pointed at master with a 300-second connect time-out. The last
// occurrence of a key wins in an OLE DB string, so appending overrides what the product set.
QString TraceConnectionString(const QString& AProductConnectionString);

// Whether the connection string names a server on this machine (then the tool can make the trace
// folder, which is a folder of the server's machine).
bool ServerIsLocal(const QString& AConnectionString);

enum class TCurrentTraceState { ctsStopped = 0, ctsStarted = 1, ctsUnknown = 2 };

// What the last state query learned: the server lists the trace, it does not, or it could not be
// asked (both of the last two read as ctsUnknown).
enum class TTraceListing { tlListed, tlNotListed, tlNotAsked };

class TSQLTrace : public TDBAwareObject {
public:
    // Defines the trace on the server, stopped. Check TraceIdentifier() (or CreateError()) to
    // know whether that worked: like every statement here, a failure is logged, not raised.
    explicit TSQLTrace(const QString& AFilePath);
    ~TSQLTrace() override;

    TCurrentTraceState CurrentTraceState();
    void Start();
    void Stop();
    void Remove();
    void DeleteTraceFile();
    // The statement that reads the trace's rows while it runs; empty when it does not.
    QString QueryTrace();
    // The same statement whatever the trace's state: its file outlives the trace on the server.
    QString TraceRowsStatement() const;
    QString ConnectionString() const { return FConnection->ConnectionString(); }
    // What the destructor does: stops and closes the trace until the server no longer lists it,
    // with a bounded number of attempts.
    void Close();

    int TraceIdentifier() const { return FTraceIdentifier; }
    // The answer of the last CurrentTraceState, and the reason when the server could not be asked.
    TTraceListing LastListing() const { return FLastListing; }
    const QString& LastStateError() const { return FLastStateError; }
    // The server may still hold the trace: it listed it, or it could not be asked. Such a trace
    // object must not be dropped, or the trace runs on unseen until its file is full.
    bool MayStillExist() const { return FTraceIdentifier > 0 && FLastListing != TTraceListing::tlNotListed; }
    // The trace file without its extension ".trc".
    QString TraceFilePath() const;
    // Why the definition failed, for the user; empty after a successful create.
    const QString& CreateError() const { return FCreateError; }

    // Attempts made to stop or close a trace whose status does not change before giving up.
    static constexpr int kMaxStatusAttempts = 3;

protected:
    // Sends the status change; virtual so that a test can play a server that refuses it.
    virtual bool SetTraceStatus(int AStatus);

private:
    void CreateSQLTrace();
    void SetTraceEvents(int ATraceID, int AEventNumber, std::initializer_list<int> AColumns);

    int FTraceIdentifier = -1;
    TTraceListing FLastListing = TTraceListing::tlNotListed;
    QString FLastStateError;
    QString FTraceFilename;
    QString FFilePath;
    QString FCreateError;
};

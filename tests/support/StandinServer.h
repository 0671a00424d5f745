#pragma once
// Test-side launcher of the stand-in SQL Server (tools/sqlstandin): starts the built binary on a
// free loopback port with a temporary data folder, waits until it listens, and stops it with
// SIGTERM when the object goes away. Integration tests connect through the real ODBC stack with
// odbcConnectionString() or hand oledbConnectionString() to code that translates it. A stopped
// server can be started again on the port its clients still use (startOnPort).
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace orvo::test {

class StandinServer {
public:
    struct Options {
        QString user = QStringLiteral("sa");
        QString password = QStringLiteral("Standin#Pw1");
        QString dataDir;       // empty: a temporary folder removed with the object
        QStringList extraArgs; // passed on to the binary
    };

    // A password with characters that an OLE DB connection string must quote (';', '\'') and that
    // the translation to ODBC must carry over ('{', '='): tests of connection strings use it.
    static QString awkwardPassword() { return QStringLiteral("Stand;In'Pw{=1"); }

    StandinServer();
    explicit StandinServer(Options options);
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Creates the sample Orvo database in the data folder (call before start()); rows per
    // transactional table.
    bool createSample(const QString& name, qint64 rows, QString* error = nullptr);
    // Starts the server on a free port and waits (up to 15 s) for it to listen.
    bool start(QString* error = nullptr);
    // The same on the given port, e.g. to bring a stopped server back where its clients expect it.
    bool startOnPort(quint16 port, QString* error = nullptr);
    // SIGTERM, then waits for the process to end. Also done by the destructor.
    void stop();
    bool isRunning() const;
    // Fault injection: SIGSTOP freezes the server (a statement sent now waits in its socket),
    // kill() ends it with SIGKILL as a crash or power cut would, and waits until it is gone.
    void freeze();
    void kill();
    // The server's process id (0 when it does not run): signals from threads that do not own it.
    qint64 processId() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return FPort; }
    QString user() const { return FOptions.user; }
    QString password() const { return FOptions.password; }
    QString dataDir() const;
    // What the server wrote to standard error so far (its log).
    QString log();

    // "Driver=FreeTDS;Server=127.0.0.1;Port=...;Database=...;UID=...;PWD=...;TDS_Version=7.4"
    QString odbcConnectionString(const QString& database = QStringLiteral("master"),
                                 const QString& tdsVersion = QStringLiteral("7.4")) const;
    // The product's OLE DB form: "Provider=SQLOLEDB.1;...;Initial Catalog=...;Data Source=127.0.0.1,PORT",
    // with the server's password or another one (a login that must fail). A password with ';', quotes
    // or outer spaces is enclosed in double quotes, inner ones doubled.
    QString oledbConnectionString(const QString& database) const;
    QString oledbConnectionString(const QString& database, const QString& password) const;

    // The binary: $ORVO_SQLSTANDIN when set, otherwise the path the build compiled in.
    static QString binaryPath();

private:
    Options FOptions;
    std::unique_ptr<QTemporaryDir> FTempDir;
    std::unique_ptr<QProcess> FProcess;
    quint16 FPort = 0;
    QString FLog;
};

} // namespace orvo::test

#pragma once
// The server's list of databases, kept in the table standin_databases of master.mdf in the data
// folder. Each database is an SQLite file named like SQL Server's data file, with a log file
// placeholder beside it. Shared by every connection; every member is thread-safe.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sqlstandin {

struct DatabaseInfo {
    int id = 0;
    QString name;
    QString state = QStringLiteral("ONLINE");
    QString userAccess = QStringLiteral("MULTI_USER");
    int compatibilityLevel = 150;
    QString recoveryModel = QStringLiteral("SIMPLE"); // SIMPLE, FULL or BULK_LOGGED
    QString owner = QStringLiteral("sa");
    QString dataPath;
    QString logPath;
    QString logicalData;
    QString logicalLog;
    QString createDate;        // yyyy-MM-dd HH:mm:ss.zzz
    int allocationErrors = 0;  // reported by DBCC CHECKDB (set by tests)
    int consistencyErrors = 0; // reported by DBCC CHECKDB (set by tests)
    // Options of ALTER DATABASE ... SET shown by sys.databases and DATABASEPROPERTYEX.
    QString pageVerify = QStringLiteral("CHECKSUM"); // CHECKSUM, TORN_PAGE_DETECTION or NONE
    bool autoShrink = false;
    bool autoClose = false;
    QString lastKnownGood; // the end of the last clean DBCC CHECKDB (yyyy-MM-dd HH:mm:ss.zzz), or empty
};

// Who a client session is, from its login (sys.dm_exec_sessions, sysprocesses, sp_who).
struct SessionFacts {
    int spid = 0;
    QString loginName;
    QString hostName;
    QString programName; // the login's application name
    QString clientInterface;
    quint32 hostProcessId = 0;
    QString loginTime;  // yyyy-MM-dd HH:mm:ss.zzz
    int databaseId = 0; // filled by sessions(): the current database, 0 before the first
    // The connection's ends and protocol (sys.dm_exec_connections).
    QString clientAddress, localAddress;
    int clientPort = 0, localPort = 0;
    quint32 tdsVersion = 0;
};

class Catalog {
public:
    explicit Catalog(const QString& dataDir);
    // Creates the folder, master, tempdb, model and msdb when missing, and reads the list.
    bool open(QString* error);
    QString dataDir() const { return FDataDir; }

    std::optional<DatabaseInfo> find(const QString& name) const; // name compared without case
    std::optional<DatabaseInfo> findById(int id) const;
    std::vector<DatabaseInfo> all() const;
    // The database whose data or log file is this path, if any.
    std::optional<DatabaseInfo> ownerOfFile(const QString& path) const;

    // Creates the two files (an empty SQLite database and the log placeholder) and registers
    // the database. Paths default to <data>/<name>.mdf and <data>/<name>_log.ldf.
    bool createDatabase(DatabaseInfo& info, QString* error);
    // Registers a database whose data file already exists (restore).
    bool attach(DatabaseInfo& info, QString* error);
    bool update(const DatabaseInfo& info);
    bool remove(const QString& name);

    // Sessions whose current database this is. A session is counted under the database's id, so
    // that a rename keeps it counted.
    void enter(const QString& name, int spid);
    void leave(const QString& name, int spid);
    int sessionsIn(const QString& name) const;
    // The other sessions in the database (for single-user checks and ROLLBACK IMMEDIATE).
    std::vector<int> sessionsInExcept(const QString& name, int spid) const;

    // Sessions another session can end (ALTER DATABASE ... WITH ROLLBACK IMMEDIATE, KILL): the
    // connection registers how to end it for as long as it lives.
    void registerSession(int spid, std::function<void()> end);
    void unregisterSession(int spid);
    // Ends the session (its connection is closed, its open transaction rolled back); false when no
    // such session is registered.
    bool endSession(int spid);
    // The login facts of a registered session (kept until it is unregistered), and the list of
    // the registered sessions in spid order with their current databases.
    void describeSession(const SessionFacts& facts);
    std::vector<SessionFacts> sessions() const;

    // Serialises the statements that create, replace or remove database files.
    std::mutex& fileMutex() { return FFileMutex; }

    static bool isSystemDatabase(const QString& name);

    // Server logins besides the one that connects (owners a database can be given); kept in master.
    bool hasLogin(const QString& name) const;
    bool addLogin(const QString& name, QString* error);

private:
    bool save(QString* error);
    bool createFiles(const DatabaseInfo& info, QString* error);
    QString FDataDir;
    mutable std::mutex FMutex;
    std::mutex FFileMutex;
    std::vector<DatabaseInfo> FDatabases;
    std::vector<QString> FLogins;
    std::map<int, int> FSessionDatabase;                 // spid -> database id
    std::map<int, std::function<void()>> FSessionEnders; // spid -> how to end it
    std::map<int, SessionFacts> FSessionFacts;           // spid -> who logged in
};

// Size of a file in 8 KB pages, rounded up (sys.master_files.size).
qint64 pagesOf(const QString& path);

} // namespace sqlstandin

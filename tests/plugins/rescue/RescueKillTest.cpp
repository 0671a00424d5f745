// The server dies in the middle of the rescue tool's operations: the copy's insert, the two steps of
// putting the copy in the place of the store's database (the detach and the rename), the restore and
// both repairs. The server is frozen when the operation announces the step (so that the step's
// statement waits in its socket) and killed. Checked afterwards, independently of the tool: the
// store's database file read by Python's sqlite3 holds the rows it held before; the operation's log
// (what the window's log screen shows) says why it failed and claims nothing it did not do; and, from
// the restarted server, the next run says what the killed one left behind and completes.
#include "RescueTestEnv.h"
#include "ServerKill.h"
#include "moOrvoDatabaseDataCopyThread.h"
#include "moOrvoDatabaseRestoreThread.h"
#include "platform/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

enum class TOperation { Copy, CopyMadePrimary, Restore, RepairRebuild, RepairAllowDataLoss };

struct KillCase {
    const char* name;
    TOperation operation;
    const char* killAt;     // the log line that announces the step
    const char* reported;   // a line (its start) the killed run must log
    const char* notClaimed; // the success line the killed run must not log
    const char* leftBehind; // what the restarted server shows of the store's database: its state
                            // and user access ("" when it is missing)
    const char* nextFinds;  // a line (its start) the next run must log, or nullptr
    const char* nextDone;   // the line of the next run's success
};

const QString kNoMismatch = QStringLiteral("No missmatches found, all data transfered successfully");

const KillCase kCases[] = {
    {"copy, during the insert", TOperation::Copy, "Insert data from the original database",
     "[ERROR] The connection to the server was lost during the copy: ",
     "No missmatches found, all data transfered successfully", "ONLINE MULTI_USER", nullptr,
     "No missmatches found, all data transfered successfully"},
    {"made primary, during the detach", TOperation::CopyMadePrimary, "Detaching the database kxSQL",
     "[ERROR] Unable to set the kxSQLKill to be the primary kxSQL database", "Renaming the database",
     "ONLINE MULTI_USER", nullptr, "Database Replacement Completed"},
    {"made primary, during the rename", TOperation::CopyMadePrimary,
     "Renaming the database kxSQLKill to kxSQL",
     "[ERROR] The database kxSQL could not be attached again: ", "The database kxSQL was attached again", "",
     "An earlier run stopped while it put a copy in the place of the database kxSQL: kxSQL was detached",
     "Database Replacement Completed"},
    {"restore", TOperation::Restore, "Restoring kxSQL from ", "Database Restore failed: ",
     "Database Restored Successfully", "ONLINE MULTI_USER", nullptr, "Database Restored Successfully"},
    {"repair without data loss", TOperation::RepairRebuild, "Beginning Repair Process",
     "Repair Aborted: the repair did not run to its end", "Repair Complete", "ONLINE SINGLE_USER",
     "Database kxSQL was found in SINGLE_USER mode", "Database kxSQL is now ONLINE (MULTI_USER)"},
    {"repair with data loss", TOperation::RepairAllowDataLoss, "Beginning Repair Process",
     "Repair Aborted: the repair did not run to its end", "Repair Complete", "ONLINE SINGLE_USER",
     "Database kxSQL was found in SINGLE_USER mode", "Database kxSQL is now ONLINE (MULTI_USER)"},
};

bool hasLineStarting(const QStringList& ALines, const QString& AStart) {
    return std::any_of(ALines.begin(), ALines.end(), [&](const QString& l) { return l.startsWith(AStart); });
}

class RescueKill : public RescueEnv {
protected:
    void SetUp() override {
        RescueEnv::SetUp();
        // The note of an unfinished switch goes to the tool's writable folder.
        orvo::appfolder::setApplicationFolder(FProgramFolder.path());
    }
    void TearDown() override {
        orvo::appfolder::setApplicationFolder({});
        RescueEnv::TearDown();
    }

    QString storeFile() const { return QDir(FDataDir).filePath(QStringLiteral("kxSQL.mdf")); }
    QString leftBehind() {
        const OdbcResult r = admin()->exec(
            QStringLiteral("SELECT state_desc, user_access_desc FROM sys.databases WHERE name = 'kxSQL'"));
        return r.rows.empty() ? QString()
                              : r.rows[0][0].toString() + QLatin1Char(' ') + r.rows[0][1].toString();
    }
    // "table rows" of every table: the digests' counts without the digests.
    static QStringList counts(const QString& ADigests) {
        QStringList out;
        for (const QString& line : ADigests.split(u'\n', Qt::SkipEmptyParts))
            out << line.section(u' ', 0, 1);
        return out;
    }

    // Runs the operation; with AKillAt, the server dies at that step.
    QStringList run(TOperation AOperation, const QString& AKillAt, bool* AKilled, bool* AAsked) {
        ServerKiller killer(env().server(), AKillAt);
        std::atomic<bool> ended = false;
        auto onLine = [&](const QString& ALine) {
            killer.observe(ALine);
            ended =
                ended || ALine == QLatin1String("Complete!") || ALine.contains(QLatin1String(" COMPLETE "));
        };
        auto whileRunning = [&] {
            const bool killed = killer.kill([&] { return ended.load(); });
            if (AKilled)
                *AKilled = killed;
        };
        if (AOperation == TOperation::Copy || AOperation == TOperation::CopyMadePrimary)
            return runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLKill"), AAsked,
                             AOperation == TOperation::Copy ? IDNO : IDYES, {}, onLine, whileRunning);
        TOrvoDatabaseRestoreThread thread;
        thread.SetDatabaseName(QStringLiteral("kxSQL"));
        thread.SetBackupFile(FBackup);
        thread.SetRunType(AOperation == TOperation::Restore ? TDatabaseRunType::drtRestoreDatabase
                          : AOperation == TOperation::RepairRebuild
                              ? TDatabaseRunType::drtRepairWithoutDataLoss
                              : TDatabaseRunType::drtRepairWithDataloss);
        return runWorker(thread, onLine, whileRunning);
    }

    // The store's database back as a fresh sample: the switch leaves the copy as kxSQL and the
    // detached source's files in the server's folder, where the sample's would go.
    void cleanUp(TOperation AOperation) {
        if (AOperation == TOperation::CopyMadePrimary) {
            if (!stateOf(QStringLiteral("kxSQL")).isEmpty())
                dropDatabase(QStringLiteral("kxSQL"));
            QFile::remove(storeFile());
            QFile::remove(QDir(FDataDir).filePath(QStringLiteral("kxSQL_log.ldf")));
        }
        if (!stateOf(QStringLiteral("kxSQLKill")).isEmpty())
            dropDatabase(QStringLiteral("kxSQLKill"));
    }

    TempFolder FProgramFolder;
    TempFolder FFolder;
    QString FDataDir;
    QString FBackup;
};

} // namespace

TEST_F(RescueKill, KilledServerLosesNoDataAndTheNextRunSaysWhatItFoundAndCompletes) {
    FDataDir = env().server().dataDir();
    FBackup = FFolder.file(QStringLiteral("kxSQL.bak"));
    for (const KillCase& c : kCases) {
        SCOPED_TRACE(c.name);
        freshOrvoDatabase();
        const bool copy = c.operation == TOperation::Copy || c.operation == TOperation::CopyMadePrimary;
        if (copy)
            attachBlank(QStringLiteral("kxSQLKill"));
        QFile::remove(FBackup);
        exec(QStringLiteral("BACKUP DATABASE kxSQL TO DISK = '%1'").arg(FBackup));
        const QString before = tableDigests(storeFile());
        ASSERT_TRUE(before.contains(QLatin1String("Customer "))) << before.toStdString();
        const quint16 port = env().server().port();

        bool killed = false;
        bool asked = false;
        const QStringList lines = run(c.operation, QString::fromLatin1(c.killAt), &killed, &asked);
        const std::string log = lines.join(u'\n').toStdString();
        // The logs go into the XML report (--gtest_output=xml) for the fault table.
        RecordProperty(std::string("killed run, ") + c.name, log);
        ASSERT_TRUE(killed) << log;
        EXPECT_TRUE(hasLineStarting(lines, QString::fromLatin1(c.reported))) << log;
        EXPECT_FALSE(hasLineStarting(lines, QString::fromLatin1(c.notClaimed))) << log;
        // Every failure says why, in the server's or the driver's words.
        for (const QString& l : lines) {
            EXPECT_FALSE(l.contains(QLatin1String("nknown"))) << log;
            EXPECT_FALSE(l.trimmed().endsWith(u':')) << log;
        }
        if (c.operation == TOperation::Copy) {
            EXPECT_FALSE(asked) << "a half-made copy was offered as the primary database";
        }
        // With the server down, the store's file holds what it held, row for row.
        EXPECT_EQ(tableDigests(storeFile()), before);

        QString error;
        ASSERT_TRUE(env().server().startOnPort(port, &error)) << error.toStdString();
        EXPECT_EQ(leftBehind(), QString::fromLatin1(c.leftBehind));

        const QStringList next = run(c.operation, {}, nullptr, &asked);
        const std::string nextLog = next.join(u'\n').toStdString();
        RecordProperty(std::string("next run, ") + c.name, nextLog);
        if (c.nextFinds) {
            EXPECT_TRUE(hasLineStarting(next, QString::fromLatin1(c.nextFinds))) << nextLog;
        }
        EXPECT_TRUE(hasLineStarting(next, QString::fromLatin1(c.nextDone))) << nextLog;
        EXPECT_FALSE(next.join(u'\n').contains(QLatin1String("[ERROR]"))) << nextLog;
        EXPECT_EQ(leftBehind(), QStringLiteral("ONLINE MULTI_USER"));
        EXPECT_FALSE(QFileInfo::exists(FProgramFolder.file(QStringLiteral("RescueSwitch.pending"))));
        if (copy) {
            EXPECT_TRUE(containsLine(next, kNoMismatch)) << nextLog;
            EXPECT_TRUE(asked);
        }
        // The store's database is whole: unchanged, or (made primary) its copy holds as many rows in
        // every table while the source's own file stays on disk as it was.
        if (c.operation == TOperation::CopyMadePrimary) {
            EXPECT_TRUE(containsLine(next, QStringLiteral("Setting kxSQLKill as kxSQL"))) << nextLog;
            const OdbcResult files =
                admin()->exec(QStringLiteral("SELECT physical_name FROM sys.master_files WHERE database_id = "
                                             "DB_ID('kxSQL') AND type = 0"));
            ASSERT_FALSE(files.rows.empty());
            EXPECT_EQ(counts(tableDigests(files.rows[0][0].toString())), counts(before));
        }
        EXPECT_EQ(tableDigests(storeFile()), before);
        cleanUp(c.operation);
    }
    freshOrvoDatabase();
}

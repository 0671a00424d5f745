// The server dies in the middle of BackupCourier's backup thread: frozen at the moment the thread
// announces a step (so that the step's statement is waiting in the server's socket), then killed
// with SIGKILL. Checked afterwards, independently of the tool and of the server: the store's
// database file read by Python's sqlite3 holds exactly the rows it held before; the thread said
// that the step failed and claimed no archive it did not make; and a run after the restart
// completes with an archive that unzip accepts.
#include "ServerKill.h"
#include "StandinTestEnv.h"
#include "backupcourier/moDatabaseBackupThread.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace orvo;
using namespace std::chrono_literals;

namespace {

QString unzip(const QStringList& args, int* exitCode) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unzip"), args);
    p.waitForFinished(60000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

struct KillRun {
    QStringList lines; // "M " progress, "E " error
    QString archive;
    QString fatal;
    bool killed = false;
    bool has(const QString& prefix) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& l) { return l.startsWith(prefix); });
    }
};

std::ostream& operator<<(std::ostream& os, const KillRun& r) {
    return os << r.lines.join(u'\n').toStdString() << "\nfatal: " << r.fatal.toStdString();
}

class ServerKillTest : public ::testing::Test {
protected:
    // The settings file of the environment carries the sample's cipher key.
    static void SetUpTestSuite() { env = &test::StandinEnv::startWithOrvoRegistry(240); }
    static void TearDownTestSuite() { test::StandinEnv::stop(); }
    void SetUp() override {
        settings::reload();
        work = std::make_unique<test::TempFolder>();
    }
    void TearDown() override { settings::reload(); }

    std::unique_ptr<TDatabaseBackup> makeThread() {
        auto t = std::make_unique<TDatabaseBackup>();
        t->SetDoCreateNewBackup(true);
        t->SetBackupFullFileName(work->file(QStringLiteral("BackupUpload.bak")));
        t->SetPurgedBackupPath(work->path());
        t->SetDoPurgeBackup(true);
        t->SetPurgedBackupFilename(QStringLiteral("kxSQL_Temp.bak"));
        t->SetPurgedBackupMDFFileName(QStringLiteral("kxSQL_Temp.mdf"));
        t->SetPurgedBackupLDFFileName(QStringLiteral("kxSQL_Temp_Log.ldf"));
        return t;
    }

    // Runs the thread; when a progress line starts with AKillAt the server is frozen at once and
    // killed a moment later, while the thread waits for the answer to the step's statement.
    KillRun run(TDatabaseBackup& t, const QString& AKillAt = {}) {
        KillRun r;
        std::mutex m;
        std::atomic<bool> ended = false;
        test::ServerKiller killer(env->server(), AKillAt);
        t.OnLogMessage = [&](const QString& s) {
            {
                std::lock_guard lock(m);
                r.lines << QStringLiteral("M ") + s;
            }
            killer.observe(s);
            if (s == u"Waiting for Database Backup Process to terminate")
                ended = true;
        };
        t.OnLogError = [&](const QString& s) {
            std::lock_guard lock(m);
            r.lines << QStringLiteral("E ") + s;
        };
        t.Start();
        r.killed = killer.kill([&] { return ended.load(); });
        t.WaitFor();
        t.OnLogMessage = nullptr;
        t.OnLogError = nullptr;
        r.archive = t.CompressedFileName();
        r.fatal = t.FatalException();
        return r;
    }

    QString storeFile() const { return QDir(env->server().dataDir()).filePath(QStringLiteral("kxSQL.mdf")); }
    QStringList zipsInWork() const {
        return QDir(work->path()).entryList({QStringLiteral("*.zip")}, QDir::Files);
    }

    static inline test::StandinEnv* env = nullptr;
    std::unique_ptr<test::TempFolder> work;
};

// The moments of the run at which the server dies, and what the thread must say about it.
struct KillCase {
    const char* step;
    const char* killAt;      // the progress line that starts the step
    const char* failureLine; // the error line that must follow
    const char* notClaimed;  // the success line of the step, which must not appear
    // The server died after the full backup was made: the thread falls back to it (never to the
    // half-purged copy), under the working name since the store's name is out of reach.
    bool archiveOfFullBackup;
};

const KillCase kKillCases[] = {
    {"full backup", "Backing up database 'kxSQL'",
     "E [BackupDatabase] Failed to Backup the Original Database 'kxSQL'", "M Compressing", false},
    {"restore of the copy", "Restoring the backup to temporary database",
     "E [RestoreDatabaseToNewLocation] Restore to new location failed",
     "M Purge Database Restore was successfull", true},
    {"purge of the copy", "Cleaning Invoices", "E Failed to Purge table [kxSQL_Temp].[dbo].[INVOICES]",
     "M Database Purge Complete", true},
    {"shrink of the copy", "Shrink Database kxSQL_Temp", "E Failed to shrink databse table kxSQL_Temp",
     "M Database Shrink Complete", true},
    {"backup of the copy", "Backup Database to ",
     "E [BackupDatabase] Failed to Backup the Original Database 'kxSQL_Temp'", "M The backup", true},
};

} // namespace

TEST_F(ServerKillTest, KilledServerLosesNoDataAndTheNextRunCompletes) {
    for (const KillCase& c : kKillCases) {
        SCOPED_TRACE(c.step);
        SetUp();
        const quint16 port = env->server().port();
        const QString before = test::tableDigests(storeFile());
        ASSERT_FALSE(before.startsWith(QLatin1String("failed"))) << before.toStdString();
        ASSERT_TRUE(before.contains(QLatin1String("INVOICES "))) << before.toStdString();

        auto t = makeThread();
        const KillRun r = run(*t, QString::fromLatin1(c.killAt));
        ASSERT_TRUE(r.killed) << r;
        EXPECT_TRUE(r.fatal.isEmpty()) << r;
        EXPECT_TRUE(r.has(QString::fromLatin1(c.failureLine))) << r;
        EXPECT_FALSE(r.has(QString::fromLatin1(c.notClaimed))) << r;
        // The reason reaches the log, not only the failure.
        EXPECT_TRUE(r.has(QStringLiteral("E Database error: "))) << r;
        // With the server down, the store's file is what it was, row for row.
        EXPECT_EQ(test::tableDigests(storeFile()), before);

        if (c.archiveOfFullBackup) {
            // The purge failed: the archive is the untouched full backup, whole.
            ASSERT_FALSE(r.archive.isEmpty()) << r;
            int rc = -1;
            const QString test = unzip({QStringLiteral("-t"), r.archive}, &rc);
            EXPECT_EQ(rc, 0) << test.toStdString();
            EXPECT_EQ(unzip({QStringLiteral("-Z1"), r.archive}, &rc).trimmed(),
                      QStringLiteral("BackupUpload.bak"));
            EXPECT_EQ(QFileInfo(r.archive).fileName(), QStringLiteral("BackupUpload.bak.zip"));
            EXPECT_TRUE(r.has(QStringLiteral("E [RenameForUpload] The store's details could not be read")))
                << r;
            EXPECT_EQ(zipsInWork().size(), 1) << zipsInWork().join(u' ').toStdString();
        } else {
            EXPECT_TRUE(r.archive.isEmpty()) << r;
            EXPECT_TRUE(zipsInWork().isEmpty()) << zipsInWork().join(u' ').toStdString();
        }

        // The server comes back where the store's connection string points; the next run cleans up
        // what the killed one left and completes with the purged copy.
        QString error;
        ASSERT_TRUE(env->server().startOnPort(port, &error)) << error.toStdString();
        for (const QString& zip : zipsInWork())
            QFile::remove(work->file(zip));
        auto again = makeThread();
        const KillRun next = run(*again);
        ASSERT_TRUE(next.fatal.isEmpty()) << next;
        EXPECT_TRUE(next.has(QStringLiteral("M Database Purge Complete"))) << next;
        ASSERT_FALSE(next.archive.isEmpty()) << next;
        int rc = -1;
        EXPECT_EQ(unzip({QStringLiteral("-t"), next.archive}, &rc).isEmpty(), false);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(unzip({QStringLiteral("-Z1"), next.archive}, &rc).trimmed(),
                  QStringLiteral("kxSQL_Temp.bak"));
        EXPECT_EQ(test::tableDigests(storeFile()), before);
        // No copy stays attached or on disk.
        auto db = env->odbc(QStringLiteral("master"));
        const test::OdbcResult names =
            db->exec(QStringLiteral("SELECT COUNT(*) FROM sys.databases WHERE name = 'kxSQL_Temp'"));
        ASSERT_TRUE(names.ok && !names.rows.empty());
        EXPECT_EQ(names.rows[0][0].toInt(), 0);
        EXPECT_FALSE(QFileInfo::exists(work->file(QStringLiteral("kxSQL_Temp.mdf"))));
        TearDown();
    }
}

// The rescue tool as a store runs it: installed in a program folder the user cannot write, run by an
// ordinary user (the test gives up root in the child process it starts), under a German locale,
// with the product's connection string from the installation's registry file. Its log and its
// window state go to the user's state folder; the operations work as they do for root.
#include "RescueTestEnv.h"

#include "BrowseEdit.h"
#include "FDatabaseRestoreSettings.h"
#include "FLogScreen.h"
#include "FMain.h"
#include "InstalledLayout.h"
#include "platform/AppFolder.h"
#include "runtime/moLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvo::test;

namespace {

const char* const kBackupVariable = "ORVO_RESCUE_TEST_BACKUP";
const char* const kTargetVariable = "ORVO_RESCUE_TEST_TARGET";
const QString kNoErrors = QStringLiteral(
    "There were no allocation or consistency errors found, there is no reason to perform a recovery");
const QString kRestored = QStringLiteral("Database Restored Successfully");

class RescueInstalled : public RescueEnv {};
class RescueInstalledChild : public RescueEnv {};

} // namespace

// The child's part: started by the test below as another user; without its environment it has
// nothing to do. It writes its user, where the log screen keeps its size, and the two logs.
TEST_F(RescueInstalledChild, RunsACheckAndARestore) {
    if (!InstalledLayout::inChild())
        GTEST_SKIP() << "runs only as the child of RescueInstalled.ReadOnlyProgramFolderOrdinaryUser";
    orvo::appfolder::setApplicationFolder(InstalledLayout::childProgramFolder());
    // What the plug-in library sets when the host loads it: its prefix, and the process log on.
    DebugOutputPrefix = QStringLiteral("TOOLDECK_DBREC");
    DebugToSynLog = true;
    TfrmMain window;
    window.show();
    const QStringList check = runOperation(window, QStringLiteral("btnIntegrityCheck"));

    const QString backup = qEnvironmentVariable(kBackupVariable);
    const QString target = qEnvironmentVariable(kTargetVariable);
    onModalDialog([backup, target](QWidget* dialog) {
        auto* d = static_cast<TfrmDatabaseRestoreSettings*>(dialog);
        d->findChild<TBrowseEdit*>(QStringLiteral("edtDatabaseBackup"))->SetPath(backup);
        waitUntil([d] { return d->NamesLoaded(); }, std::chrono::seconds(10));
        d->findChild<QLineEdit*>(QStringLiteral("txtNewDatabaseName"))
            ->setText(QStringLiteral("kxSQLInstalled"));
        d->findChild<TBrowseEdit*>(QStringLiteral("edtNewDatabaseLocation"))->SetPath(target);
        d->findChild<QPushButton*>(QStringLiteral("btnRestore"))->click();
        if (d->isVisible())
            d->reject();
    });
    const QStringList restore = runOperation(window, QStringLiteral("btnRestoreDatabaseBackup"));
    ASSERT_NE(GlobalLogScreen, nullptr);
    GlobalLogScreen->hide(); // keeps its size
    writeFile(InstalledLayout::childOutputFile(),
              QStringList{QString::number(::geteuid()), TfrmLogScreen::StateFile(), check.join(u'|'),
                          restore.join(u'|')}
                  .join(u'\n')
                  .toUtf8());
}

TEST_F(RescueInstalled, ReadOnlyProgramFolderOrdinaryUser) {
    freshOrvoDatabase();
    InstalledLayout layout;
    layout.seal();
    const QStringList installed = layout.programFolderListing();
    // A backup of the store's database that the user can read, and a folder for the restored copy.
    const QString backup = layout.file(QStringLiteral("kxSQL.bak"));
    exec(QStringLiteral("BACKUP DATABASE kxSQL TO DISK = '%1' WITH INIT").arg(backup));
    ASSERT_EQ(::chmod(QFile::encodeName(backup).constData(), 0644), 0);
    const QString target = layout.file(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0777), 0);
    layout.writeSettings(
        QStringLiteral("[Orvo]\nQVTCipherKey=%1\n").arg(QLatin1String(SampleCipherKey)).toUtf8());
    layout.writeRegistry(env(), QStringLiteral("kxSQL"));

    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kBackupVariable), backup);
    extra.insert(QString::fromLatin1(kTargetVariable), target);
    const InstalledLayout::ChildRun child = layout.runChild(QStringLiteral("RescueInstalledChild.*"), extra);
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    ASSERT_EQ(child.seen.size(), 4) << child.output.toStdString();
    EXPECT_NE(child.seen[0], QStringLiteral("0")); // not root

    const QStringList check = child.seen[2].split(u'|');
    const QStringList restore = child.seen[3].split(u'|');
    EXPECT_TRUE(containsLine(check, kNoErrors)) << child.seen[2].toStdString();
    EXPECT_TRUE(containsLine(restore, QStringLiteral("Database kxSQLInstalled successfully created")))
        << child.seen[3].toStdString();
    EXPECT_TRUE(containsLine(restore, kRestored)) << child.seen[3].toStdString();
    // (The compatibility levels of old servers are refused by this one, as by every current server.)
    EXPECT_FALSE(child.seen[3].contains(QStringLiteral("Error setting database user")))
        << child.seen[3].toStdString();
    EXPECT_FALSE(child.seen[3].contains(QStringLiteral("Database Restore failed")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQLInstalled..Customer")),
              scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Customer")));
    EXPECT_TRUE(QFileInfo(QDir(target).filePath(QStringLiteral("kxSQLInstalled.mdf"))).isFile());

    // The program folder is as installed; the window's state and the process log are in the user's
    // state folder.
    EXPECT_EQ(layout.programFolderListing(), installed);
    const QString own = QDir(layout.stateFolder()).filePath(QStringLiteral("orvo"));
    EXPECT_EQ(child.seen[1], QDir(own).filePath(QStringLiteral("RescuePlugin.ini")));
    EXPECT_TRUE(QString::fromUtf8(readFile(child.seen[1])).contains(QStringLiteral("[LogScreen]")));
    const QString processLog =
        QDir(own).filePath(QStringLiteral("rescue_tests-%1.log").arg(QSysInfo::machineHostName()));
    const QString logged = QString::fromUtf8(readFile(processLog));
    EXPECT_TRUE(logged.contains(QStringLiteral("[TfrmLogScreen.LogMessage]  : ") + kNoErrors))
        << processLog.toStdString() << "\n"
        << logged.left(2000).toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("[TfrmLogScreen.LogMessage]  : ") + kRestored));
    dropDatabase(QStringLiteral("kxSQLInstalled"));
}

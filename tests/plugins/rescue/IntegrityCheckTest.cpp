// The integrity check end to end: the main window's button, the thread against the stand-in's
// sample database through ODBC, and the lines the log screen shows.
#include "RescueTestEnv.h"

#include "FLogScreen.h"
#include "FMain.h"
#include "dialogs/moScreenshots.h"

#include <QDir>

#include <QListWidget>
#include <QProgressBar>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

const QString kSeparator = QString(51, u'-');
const QString kOpening = QStringLiteral("Performing Integrity Check on Database 'kxSQL'");
const QString kPatience = QStringLiteral("This may take some time, please be patient");

class IntegrityCheck : public RescueEnv {
protected:
    QStringList check() {
        TfrmMain window;
        return runOperation(window, QStringLiteral("btnIntegrityCheck"));
    }
};

} // namespace

TEST_F(IntegrityCheck, AHealthyDatabaseNeedsNoRecovery) {
    freshOrvoDatabase();
    TfrmMain window;
    const QStringList lines = runOperation(window, QStringLiteral("btnIntegrityCheck"));
    EXPECT_EQ(lines,
              (QStringList{kOpening, kPatience, kSeparator,
                           QStringLiteral("There were no allocation or consistency errors found, there is "
                                          "no reason to perform a recovery"),
                           kSeparator, QStringLiteral(" Complete ")}));
    // The log screen shows the newest line at the top, titled for the operation, the marquee stopped.
    ASSERT_NE(GlobalLogScreen, nullptr);
    EXPECT_EQ(GlobalLogScreen->List()->item(0)->text(), QStringLiteral(" Complete "));
    EXPECT_EQ(GlobalLogScreen->windowTitle(), QStringLiteral("Data Integrity Check"));
    EXPECT_TRUE(GlobalLogScreen->Progress()->isHidden());
    EXPECT_FALSE(window.Running());
}

TEST_F(IntegrityCheck, DamageIsReportedWithTheServersSummary) {
    freshOrvoDatabase();
    exec(QStringLiteral("EXEC sp_standin_damage_table 'kxSQL', 'Customer', 3, 'data'"));
    exec(QStringLiteral("EXEC sp_standin_damage_table 'kxSQL', 'Street', 2, 'index'"));
    TfrmMain window;
    const QStringList lines = runOperation(window, QStringLiteral("btnIntegrityCheck"));
    // The log screen as the user sees it after the check, for a person to look at.
    ASSERT_NE(GlobalLogScreen, nullptr);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(RESCUE_SCREENSHOT_DIR)));
    EXPECT_TRUE(orvo::screenshots::Save(*GlobalLogScreen, QDir(QStringLiteral(RESCUE_SCREENSHOT_DIR)),
                                        QStringLiteral("rescue-log-damaged-database.png")));
    // The summary names the counts (SQL Server's 8989 text); the repair level is information.
    EXPECT_TRUE(containsLine(
        lines,
        QStringLiteral("CHECKDB found 0 allocation errors and 10 consistency errors in database 'kxSQL'.")))
        << lines.join(u'\n').toStdString();
    int repairLines = 0;
    for (const QString& l : lines)
        repairLines +=
            l.startsWith(QStringLiteral("repair_allow_data_loss is the minimum repair level")) ? 1 : 0;
    EXPECT_EQ(repairLines, 1) << lines.join(u'\n').toStdString();
    // Every per-object message of the check reaches the log, once: two for each broken data page
    // (8928, 8939), two for each lost index row (8951, 8955).
    auto count = [&lines](const QString& APrefix, const QString& AInside) {
        int n = 0;
        for (const QString& l : lines)
            n += l.startsWith(APrefix) && l.contains(AInside) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count(QStringLiteral("Object ID "), QStringLiteral("could not be processed.")), 3)
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral("Table error: Object ID "), QStringLiteral("Test (IS_OFF (BUF_IOERR")), 3);
    EXPECT_EQ(count(QStringLiteral("Table error: table 'Street'"), QStringLiteral("index row")), 2);
    EXPECT_EQ(count(QStringLiteral("Data row (1:"), QStringLiteral("identified by (RID")), 2);
    EXPECT_EQ(count(QStringLiteral("CHECKDB found 0 allocation errors and 10 consistency errors in database"),
                    QStringLiteral("kxSQL")),
              1);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("Data Recovery is necessary, please review this log"));
    EXPECT_EQ(lines.last(), QStringLiteral(" Complete "));
}

TEST_F(IntegrityCheck, ADatabaseThatIsNotOnlineIsNotChecked) {
    struct Case {
        const char* setup;
        QString expected;
    };
    const QString suspect = QStringLiteral(
        "The database \"kxSQL\" is currently suspect, please run a repair with ALLOW_DATA_LOSS to fix the "
        "database and return it to a normal ONLINE state first");
    auto marked = [](const char* state) {
        return QStringLiteral(
                   "The database \"kxSQL\" is currently marked as \"%1\", please make sure it is "
                   "attached and in a normal state before trying to perform a data integrity check")
            .arg(QLatin1String(state));
    };
    const Case cases[] = {
        {"EXEC sp_standin_set_state 'kxSQL', 'SUSPECT'", suspect},
        {"ALTER DATABASE kxSQL SET OFFLINE", marked("OFFLINE")},
        {"ALTER DATABASE kxSQL SET EMERGENCY", marked("EMERGENCY")},
        {"DROP DATABASE kxSQL", marked("ERROR")},
    };
    for (const Case& c : cases) {
        freshOrvoDatabase();
        exec(QString::fromLatin1(c.setup));
        EXPECT_EQ(check(), (QStringList{kOpening, kPatience, kSeparator, c.expected, kSeparator,
                                        QStringLiteral(" Complete ")}))
            << c.setup;
    }
}

TEST_F(IntegrityCheck, ACheckThatCannotRunIsNotReportedAsClean) {
    freshOrvoDatabase();
    // Another session holds the database in single-user mode: the server refuses the check.
    auto holder = admin();
    ASSERT_TRUE(
        holder->exec(QStringLiteral("ALTER DATABASE kxSQL SET SINGLE_USER WITH ROLLBACK IMMEDIATE")).ok);
    ASSERT_TRUE(holder->exec(QStringLiteral("USE kxSQL")).ok);
    const QStringList lines = check();
    EXPECT_FALSE(
        containsLine(lines, QStringLiteral("There were no allocation or consistency errors found, there "
                                           "is no reason to perform a recovery")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(
        containsLine(lines, QStringLiteral("The integrity check did not complete, the database could not "
                                           "be checked; please review this log")))
        << lines.join(u'\n').toStdString();
    holder->exec(QStringLiteral("ALTER DATABASE kxSQL SET MULTI_USER"));
}

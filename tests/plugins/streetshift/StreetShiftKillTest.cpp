// The server dies in the middle of the street shifter's insert, driven through its window: frozen
// after a chosen number of added rows (the next insert waits in its socket), then killed. Checked
// independently of the tool (both databases' files read by Python's sqlite3): the destination holds
// exactly what it held before and the source is untouched; the window says why the insert stopped
// and counts nothing as added; and after the restart the same window's next insert adds every row
// once, not the rows of the killed insert a second time.
#include "FMain.h"
#include "ServerKill.h"
#include "StreetShiftEnv.h"
#include "dialogs/moAPIMessageBox.h"
#include "moStreetShifter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace orvo::test;

namespace {

const QString kLost =
    QStringLiteral("the connection to the destination database was lost during the insert: ");

// "table rows" of the street tables (and Customer) in the digests of a database file.
QStringList streetCounts(const QString& ADigests) {
    QStringList out;
    for (const QString& line : ADigests.split(u'\n', Qt::SkipEmptyParts)) {
        const QString table = line.section(u' ', 0, 0);
        if (QStringList{QStringLiteral("Customer"), QStringLiteral("GridRef"), QStringLiteral("Street"),
                        QStringLiteral("StreetNames"), QStringLiteral("Suburb")}
                .contains(table))
            out << line.section(u' ', 0, 1);
    }
    return out;
}

class StreetShiftKill : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StreetShiftEnv::start(); }
    static void TearDownTestSuite() { StreetShiftEnv::stop(); }
    void SetUp() override {
        FPrevious = SetMessageBoxHook([this](const MessageBoxRequest& ARequest) {
            FBoxes << ARequest.text;
            return IDOK;
        });
    }
    void TearDown() override { SetMessageBoxHook(FPrevious); }

    StreetShiftEnv& env() { return StreetShiftEnv::start(); }
    QString fileOf(const QString& ADatabase) {
        return QDir(env().server().dataDir()).filePath(ADatabase + QStringLiteral(".mdf"));
    }

    MessageBoxHook FPrevious;
    QStringList FBoxes;
};

// Where the server dies: after so many rows were added (grid references come first, then suburbs,
// street names, streets and customers).
struct KillCase {
    const char* name;
    bool customers;
    int (*killAfter)(int AStreetRows);
};

const KillCase kCases[] = {
    {"first row", false, [](int) { return 1; }},
    {"among the streets", false, [](int AStreetRows) { return AStreetRows - 3; }},
    {"among the customers", true, [](int AStreetRows) { return AStreetRows + 5; }},
};

} // namespace

TEST_F(StreetShiftKill, AKilledInsertKeepsBothDatabasesAndTheNextInsertAddsEveryRowOnce) {
    const QString source = QStringLiteral("kxSQL");
    const QString sourceBefore = tableDigests(fileOf(source));
    int streetRows = 0; // rows of the four street tables in the source
    for (const QString& line : streetCounts(sourceBefore))
        if (!line.startsWith(QLatin1String("Customer ")))
            streetRows += line.section(u' ', 1, 1).toInt();
    ASSERT_GT(streetRows, 10) << sourceBefore.toStdString();
    int number = 0;
    for (const KillCase& c : kCases) {
        SCOPED_TRACE(c.name);
        FBoxes.clear();
        const QString dest = env().emptyDestination(QStringLiteral("kxKill%1").arg(++number));
        const QString destBefore = tableDigests(fileOf(dest));
        TfrmMain window;
        // Shown with the focus in a connection edit, as a user has it: its destruction then once ran
        // the edit's handler on a half-destroyed window.
        window.show();
        QApplication::setActiveWindow(&window);
        window.findChild<QLineEdit*>(QStringLiteral("txtDestinationDatabase"))->setFocus();
        window.findChild<QLineEdit*>(QStringLiteral("txtSourceDatabase"))->setText(env().oledb(source));
        window.findChild<QLineEdit*>(QStringLiteral("txtDestinationDatabase"))->setText(env().oledb(dest));
        if (c.customers)
            window.findChild<QCheckBox*>(QStringLiteral("chkUseCustomers"))->click();
        window.findChild<QPushButton*>(QStringLiteral("btnLoad"))->click();
        auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        memo->clear();

        ServerKiller killer(env().server(), QStringLiteral("row %1.").arg(c.killAfter(streetRows)));
        window.StreetShifter()->OnRowInserted = [&](int ARows) {
            killer.observe(QStringLiteral("row %1.").arg(ARows));
        };
        std::atomic<bool> done = false;
        bool killed = false;
        std::thread watcher([&] { killed = killer.kill([&] { return done.load(); }); });
        window.findChild<QPushButton*>(QStringLiteral("btnInsert"))->click();
        done = true;
        watcher.join();
        env().server().kill(); // collects the process the watcher ended
        window.StreetShifter()->OnRowInserted = nullptr;
        ASSERT_TRUE(killed);
        const QStringList shown = memo->toPlainText().split(u'\n');
        const std::string log = shown.join(u'\n').toStdString();
        RecordProperty(std::string("window after the kill, ") + c.name, log); // --gtest_output=xml
        // The window says why, in a box and in its messages, and counts nothing as added.
        ASSERT_EQ(FBoxes.size(), 1) << log;
        EXPECT_TRUE(FBoxes[0].startsWith(kLost)) << FBoxes[0].toStdString();
        EXPECT_TRUE(FBoxes[0].endsWith(QStringLiteral("please run the insert again")))
            << FBoxes[0].toStdString();
        EXPECT_FALSE(FBoxes[0].contains(QLatin1String("nknown"))) << FBoxes[0].toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Error: ") + FBoxes[0])) << log;
        EXPECT_TRUE(shown.contains(QStringLiteral("Added Streets     : 0"))) << log;
        // Nothing of the killed insert stayed, and the source is as it was.
        EXPECT_EQ(tableDigests(fileOf(dest)).toStdString(), destBefore.toStdString());
        EXPECT_EQ(tableDigests(fileOf(source)).toStdString(), sourceBefore.toStdString());

        // The same window inserts again once the server is back: every row arrives once.
        const quint16 port = env().server().port();
        QString error;
        ASSERT_TRUE(env().server().startOnPort(port, &error)) << error.toStdString();
        memo->clear();
        window.findChild<QPushButton*>(QStringLiteral("btnInsert"))->click();
        const QString again = memo->toPlainText();
        EXPECT_FALSE(again.contains(QLatin1String("Error"))) << again.toStdString();
        EXPECT_EQ(FBoxes.size(), 1) << again.toStdString();
        // The street tables as many rows as the source's; Customer its active customers, or none.
        QStringList expected = streetCounts(sourceBefore);
        for (QString& line : expected)
            if (line.startsWith(QLatin1String("Customer ")))
                line = QStringLiteral("Customer ") +
                       (c.customers ? scalar(*env().odbc(source),
                                             QStringLiteral("SELECT COUNT(*) FROM Customer WHERE Active = 1"))
                                    : QStringLiteral("0"));
        EXPECT_EQ(streetCounts(tableDigests(fileOf(dest))).join(u',').toStdString(),
                  expected.join(u',').toStdString());
        EXPECT_EQ(tableDigests(fileOf(source)).toStdString(), sourceBefore.toStdString());
    }
}

// The street shifter's window on the offscreen platform against stand-in databases: the count
// lines, the data file carried between two "sites", and connections that follow the edits.
#include "FConnectionDialog.h"
#include "FMain.h"
#include "StreetShiftEnv.h"
#include "dialogs/moAPIMessageBox.h"
#include "dialogs/moFileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

class StreetShiftWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StreetShiftEnv::start(); }
    static void TearDownTestSuite() { StreetShiftEnv::stop(); }
    void SetUp() override {
        FPreviousHook =
            SetFileDialogHook([this](const FileDialogRequest& ARequest) -> std::optional<QString> {
                FRequests.push_back(ARequest);
                return FAnswer;
            });
        FPreviousBoxHook = SetMessageBoxHook([this](const MessageBoxRequest& ARequest) {
            FBoxes << ARequest.text;
            return IDOK;
        });
    }
    void TearDown() override {
        SetFileDialogHook(FPreviousHook);
        SetMessageBoxHook(FPreviousBoxHook);
    }

    StreetShiftEnv& env() { return StreetShiftEnv::start(); }
    static void click(TfrmMain& AWindow, const char* AButton) {
        QTest::mouseClick(AWindow.findChild<QPushButton*>(QLatin1String(AButton)), Qt::LeftButton);
    }
    static void setEdits(TfrmMain& AWindow, const QString& ASource, const QString& ADestination) {
        AWindow.findChild<QLineEdit*>(QStringLiteral("txtSourceDatabase"))->setText(ASource);
        AWindow.findChild<QLineEdit*>(QStringLiteral("txtDestinationDatabase"))->setText(ADestination);
    }
    static QStringList memo(TfrmMain& AWindow) {
        return AWindow.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText().split(u'\n');
    }
    QStringList countLines(const char* AVerb, const QString& ADatabase, bool ACustomers) {
        auto db = env().odbc(ADatabase);
        const QString verb = QLatin1String(AVerb);
        QStringList lines{QStringLiteral("%1 Gridref     : %2")
                              .arg(verb, scalar(*db, QStringLiteral("SELECT COUNT(*) FROM GridRef"))),
                          QStringLiteral("%1 Suburb      : %2")
                              .arg(verb, scalar(*db, QStringLiteral("SELECT COUNT(*) FROM Suburb"))),
                          QStringLiteral("%1 StreetNames : %2")
                              .arg(verb, scalar(*db, QStringLiteral("SELECT COUNT(*) FROM StreetNames"))),
                          QStringLiteral("%1 Streets     : %2")
                              .arg(verb, scalar(*db, QStringLiteral("SELECT COUNT(*) FROM Street")))};
        if (ACustomers)
            lines << (verb == u"Loaded" ? QStringLiteral("Loaded Customer    : %1")
                                        : QStringLiteral("Added Customers   : %1"))
                         .arg(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM Customer WHERE Active = 1")));
        return lines;
    }

    FileDialogHook FPreviousHook;
    MessageBoxHook FPreviousBoxHook;
    QStringList FBoxes;
    std::vector<FileDialogRequest> FRequests;
    std::optional<QString> FAnswer;
    TempFolder FFolder;
};

TEST_F(StreetShiftWindowTest, LoadsSavesAndInsertsAtAnotherSiteWithTheCountLines) {
    const QString dest = env().emptyDestination(QStringLiteral("kxSiteB"));
    const QString file = FFolder.file(QStringLiteral("StreetData.dat"));
    {
        // Site A: load from the source, save the data file.
        TfrmMain window;
        EXPECT_EQ(memo(window), QStringList{QStringLiteral("Using Customers: False")});
        QTest::mouseClick(window.findChild<QCheckBox*>(QStringLiteral("chkUseCustomers")), Qt::LeftButton);
        setEdits(window, env().oledb(QStringLiteral("kxSQL")), QString());
        click(window, "btnLoad");
        EXPECT_EQ(memo(window), (QStringList{QStringLiteral("Using Customers: False"),
                                             QStringLiteral("Using Customers: True")} +
                                 countLines("Loaded", QStringLiteral("kxSQL"), true)));
        FAnswer = file;
        click(window, "btnSaveToFile");
        ASSERT_EQ(FRequests.size(), 1u);
        EXPECT_EQ(FRequests[0].kind, TFileDialogKind::SaveFile);
        EXPECT_EQ(FRequests[0].title, u"Save Street Info to");
        EXPECT_EQ(FRequests[0].proposedName, u"StreetData.dat");
        EXPECT_EQ(FRequests[0].defaultExtension, u"dat");
        EXPECT_EQ(FRequests[0].filter, u"Data Files|*.dat");
    }
    // Site B: no source at all, the file instead.
    TfrmMain window;
    QTest::mouseClick(window.findChild<QCheckBox*>(QStringLiteral("chkUseCustomers")), Qt::LeftButton);
    setEdits(window, QString(), env().oledb(dest));
    click(window, "btnLoadFromFile");
    EXPECT_EQ(FRequests.back().kind, TFileDialogKind::OpenFile);
    EXPECT_EQ(FRequests.back().title, u"Load Street Info from");
    click(window, "btnInsert");
    const QStringList lines = memo(window);
    EXPECT_EQ(lines.mid(lines.size() - 5), countLines("Added", dest, true));
    EXPECT_EQ(countLines("Added", dest, true).mid(0, 4),
              QStringList(countLines("Added", QStringLiteral("kxSQL"), false)));
    auto db = env().odbc(dest);
    EXPECT_EQ(scalar(*db, QStringLiteral(
                              "SELECT COUNT(*) FROM Street s JOIN StreetNames n ON n.ID = s.StreetRef JOIN "
                              "GridRef g ON g.ID = s.GridRefLink JOIN Suburb b ON b.ID = s.SuburbRef")),
              scalar(*db, QStringLiteral("SELECT COUNT(*) FROM Street")));
}

TEST_F(StreetShiftWindowTest, CancelledFileDialogStillListsTheCountsAndEmptyInsertAddsNothing) {
    const QString dest = env().emptyDestination(QStringLiteral("kxEmptyRun"));
    TfrmMain window;
    setEdits(window, QString(), env().oledb(dest));
    FAnswer.reset();
    click(window, "btnLoadFromFile");
    click(window, "btnInsert");
    EXPECT_EQ(memo(window), (QStringList{QStringLiteral("Using Customers: False")} +
                             countLines("Loaded", dest, false) + countLines("Added", dest, false)));
}

TEST_F(StreetShiftWindowTest, AChangedDestinationEditIsUsedForTheNextInsert) {
    const QString first = env().emptyDestination(QStringLiteral("kxFirst"));
    const QString second = env().emptyDestination(QStringLiteral("kxSecond"));
    TfrmMain window;
    setEdits(window, env().oledb(QStringLiteral("kxSQL")), env().oledb(first));
    click(window, "btnLoad");
    click(window, "btnInsert");
    // The edit never shows the password; the connection keeps it.
    auto* edit = window.findChild<QLineEdit*>(QStringLiteral("txtDestinationDatabase"));
    EXPECT_FALSE(edit->text().contains(env().server().password())) << edit->text().toStdString();
    EXPECT_TRUE(edit->text().contains(u"Password=***"));
    edit->setText(edit->text().replace(first, second));
    click(window, "btnInsert");
    auto source = env().odbc(QStringLiteral("kxSQL"));
    const QString streets = scalar(*source, QStringLiteral("SELECT COUNT(*) FROM Street"));
    EXPECT_EQ(scalar(*env().odbc(first), QStringLiteral("SELECT COUNT(*) FROM Street")), streets);
    EXPECT_EQ(scalar(*env().odbc(second), QStringLiteral("SELECT COUNT(*) FROM Street")), streets);
}

TEST_F(StreetShiftWindowTest, AnUnreadableDataFileIsReportedNotFatal) {
    const QString file = FFolder.file(QStringLiteral("bad.dat"));
    writeFile(file, "<StreetsDatastore><GridRefList>");
    TfrmMain window;
    FAnswer = file;
    click(window, "btnLoadFromFile");
    const QStringList lines = memo(window);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(u"Error: ")) << lines[1].toStdString();
    EXPECT_EQ(lines.last(), u"Loaded Streets     : 0");
    EXPECT_EQ(FBoxes.size(), 1);
}

TEST_F(StreetShiftWindowTest, ConnectionDialogTestsTheConnectionAndListsTheDatabases) {
    const QString text = env().oledb(QStringLiteral("kxSQL"));
    TConnectionDialog dialog;
    dialog.SetConnectionString(text);
    EXPECT_EQ(dialog.ConnectionString(), text);
    dialog.TestConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Busy(); }, 20000));
    EXPECT_EQ(dialog.StatusText(), u"Test connection succeeded.");

    dialog.ListDatabases();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Busy(); }, 20000));
    auto* databases = dialog.findChild<QComboBox*>(QStringLiteral("cmbDatabase"));
    EXPECT_GE(databases->findText(QStringLiteral("master")), 0);
    EXPECT_GE(databases->findText(QStringLiteral("kxSQL")), 0);
    EXPECT_EQ(databases->currentText(), u"kxSQL");

    dialog.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(QStringLiteral("Wrong#Secret9"));
    dialog.TestConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Busy(); }, 20000));
    EXPECT_TRUE(dialog.StatusText().startsWith(u"Test connection failed: "))
        << dialog.StatusText().toStdString();
    EXPECT_FALSE(dialog.StatusText().contains(u"Wrong#Secret9"));
    EXPECT_TRUE(dialog.ConnectionString().contains(u"Password=Wrong#Secret9"));
}

} // namespace

// The copy to a blank database end to end: the blank database from a 7-Zip archive made with
// Debian's 7-Zip tool (on disk or downloaded from a local FTP server) or attached already, every
// table's rows with their identity values, the row check, and the question that makes the copy
// the primary database.
#include "CopyRunEnv.h"

#include "BrowseEdit.h"
#include "FDatabaseCopySettings.h"
#include "FMain.h"
#include "PyFixture.h"
#include "moOrvoDatabaseDataCopyThread.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

const QString kNoMismatch = QStringLiteral("No missmatches found, all data transfered successfully");

class Copy : public CopyRunEnv {
protected:
    // Fills the copy dialog (option, then the function) and presses Run.
    QStringList copy(int AOption, std::function<void(QWidget*)> AFill) {
        onModalDialog([AOption, AFill](QWidget* dialog) {
            auto* d = static_cast<TfrmDatabaseCopySettings*>(dialog);
            waitUntil(
                [d] {
                    QApplication::processEvents();
                    return d->NamesLoaded();
                },
                std::chrono::seconds(10));
            d->findChild<QRadioButton*>(QStringLiteral("rbOption%1").arg(AOption))->setChecked(true);
            AFill(d);
            d->findChild<QPushButton*>(QStringLiteral("btnFinish"))->click();
            if (d->isVisible())
                d->reject();
        });
        TfrmMain window;
        return runOperation(window, QStringLiteral("btnDataCopyToBlankDB"), 300);
    }
    static std::function<void(QWidget*)> nameAndLocation(const QString& AName, const QString& AFolder,
                                                         std::function<void(QWidget*)> AMore = {}) {
        return [=](QWidget* d) {
            d->findChild<QLineEdit*>(QStringLiteral("txtDatabaseName"))->setText(AName);
            d->findChild<TBrowseEdit*>(QStringLiteral("edtDatabaseLocation"))->SetPath(AFolder);
            if (AMore)
                AMore(d);
        };
    }

    // Every table of the source arrived in the copy with the same rows and identity values.
    void expectSameData(const QString& ASource, const QString& ACopy) {
        // Names as they go between brackets.
        QString source = ASource;
        QString copy = ACopy;
        source.replace(QLatin1String("]"), QLatin1String("]]"));
        copy.replace(QLatin1String("]"), QLatin1String("]]"));
        const OdbcResult tables =
            admin()->exec(QStringLiteral("SELECT name FROM [%1].sys.tables").arg(source));
        ASSERT_GT(tables.rows.size(), 10u);
        for (const auto& row : tables.rows) {
            const QString t = row[0].toString();
            const QString count = QStringLiteral("SELECT COUNT(*) FROM [%1].[dbo].[%2]");
            EXPECT_EQ(scalar(count.arg(source, t)), scalar(count.arg(copy, t))) << t.toStdString();
        }
        for (const auto& [table, id] : {std::pair{"Customer", "InvLink"}, std::pair{"INVOICES", "InvoiceID"},
                                        std::pair{"LINEITEM", "LineItemID"}, std::pair{"Street", "ID"}}) {
            const QString sum = QStringLiteral("SELECT SUM(CAST(%2 AS bigint)) FROM [%1].[dbo].[%3]");
            EXPECT_EQ(scalar(sum.arg(source, QLatin1String(id), QLatin1String(table))),
                      scalar(sum.arg(copy, QLatin1String(id), QLatin1String(table))))
                << table;
        }
        // Constraints and triggers are on again.
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT COUNT(*) FROM [%1].sys.triggers WHERE is_disabled = 1").arg(copy)),
            0);
        EXPECT_EQ(
            scalar(
                QStringLiteral("SELECT COUNT(*) FROM [%1].sys.foreign_keys WHERE is_disabled = 1").arg(copy)),
            0);
    }
    // Ends every session in the database, as the server does when it goes to single-user mode at
    // once: their connections are closed.
    void endSessionsIn(const QString& ADatabase) {
        auto db = admin();
        const OdbcResult single = db->exec(
            QStringLiteral("ALTER DATABASE [%1] SET SINGLE_USER WITH ROLLBACK IMMEDIATE").arg(ADatabase));
        EXPECT_TRUE(single.ok);
        EXPECT_TRUE(db->exec(QStringLiteral("ALTER DATABASE [%1] SET MULTI_USER").arg(ADatabase)).ok);
    }
    QList<MessageBoxRequest> primaryQuestions() const {
        QList<MessageBoxRequest> out;
        for (const MessageBoxRequest& r : boxes())
            if (r.caption == QLatin1String("Set as Primary Database"))
                out << r;
        return out;
    }
};

} // namespace

TEST_F(Copy, FromALocalArchiveKeepsEveryRowAndLeavesBothDatabasesWhenAnsweredNo) {
    const QString archive = blankArchive(folder.file(QStringLiteral("blank.7z")));
    const QString location = folder.file(QStringLiteral("data"));
    QDir().mkpath(location);
    answerBoxes([](const MessageBoxRequest& r) {
        return r.caption == QLatin1String("Set as Primary Database") ? IDNO : IDYES;
    });
    const QStringList lines = copy(
        1, nameAndLocation(QStringLiteral("kxSQLCopy"), location, [archive](QWidget* d) {
            d->findChild<TBrowseEdit*>(QStringLiteral("edtDatabaseBackupBlankDatabase"))->SetPath(archive);
        }));
    EXPECT_TRUE(containsLine(lines, kNoMismatch)) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(
        containsLine(lines, QStringLiteral("The New Blank database has not been assigned to be kxSQL")));
    EXPECT_EQ(lines.last(), QStringLiteral("----                 COMPLETE                     ----"));
    ASSERT_EQ(primaryQuestions().size(), 1);
    EXPECT_EQ(primaryQuestions()[0].text,
              QStringLiteral("Would you like to make this the primary Database?"));
    EXPECT_EQ(stateOf(QStringLiteral("kxSQL")), QStringLiteral("ONLINE"));
    EXPECT_EQ(stateOf(QStringLiteral("kxSQLCopy")), QStringLiteral("ONLINE"));
    EXPECT_TRUE(QFileInfo(QDir(location).filePath(QStringLiteral("kxSQLBlank.mdf"))).isFile());
    expectSameData(QStringLiteral("kxSQL"), QStringLiteral("kxSQLCopy"));
    dropDatabase(QStringLiteral("kxSQLCopy"));
}

TEST_F(Copy, DownloadedFromTheFtpServerAndMadePrimary) {
    const QString root = folder.file(QStringLiteral("ftproot"));
    QDir().mkpath(root);
    blankArchive(QDir(root).filePath(QStringLiteral("BlankDB_.7z")));
    PyFixture ftp(QStringLiteral("ftp_server.py"), {QStringLiteral("--root"), root});
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    useFtpServer(ftp.port());
    const QString download = folder.file(QStringLiteral("download"));
    const QString location = folder.file(QStringLiteral("data"));
    QDir().mkpath(download);
    QDir().mkpath(location);
    const long long customers = scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Customer"));
    const QString oldData = env().server().dataDir() + QStringLiteral("/kxSQL.mdf");

    const QStringList lines =
        copy(0, nameAndLocation(QStringLiteral("kxSQLNew"), location, [download](QWidget* d) {
                 d->findChild<TBrowseEdit*>(QStringLiteral("edtNewDatabaseLocationDownloadFolder"))
                     ->SetPath(download);
             }));
    EXPECT_TRUE(containsLine(lines, QStringLiteral("File download to ") +
                                        QDir(download).filePath(QStringLiteral("BlankDB_.7z"))))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(containsLine(lines, kNoMismatch)) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(containsLine(lines, QStringLiteral("Setting kxSQLNew as kxSQL")));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("[ERROR]"))) << lines.join(u'\n').toStdString();
    // The names are swapped: kxSQL is the copy (its files in the chosen folder), the source is
    // detached with its files still on disk.
    EXPECT_TRUE(stateOf(QStringLiteral("kxSQLNew")).isEmpty());
    EXPECT_EQ(stateOf(QStringLiteral("kxSQL")), QStringLiteral("ONLINE"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Customer")), customers);
    const OdbcResult files = admin()->exec(
        QStringLiteral("SELECT physical_name FROM sys.master_files WHERE database_id = DB_ID('kxSQL')"));
    ASSERT_FALSE(files.rows.empty());
    EXPECT_EQ(QFileInfo(files.rows[0][0].toString()).absolutePath(), QFileInfo(location).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(oldData).isFile());
    // The detached source's files would be in the way of the next sample database.
    dropDatabase(QStringLiteral("kxSQL"));
    QFile::remove(oldData);
    QFile::remove(env().server().dataDir() + QStringLiteral("/kxSQL_log.ldf"));
}

TEST_F(Copy, IntoAnAttachedBlankReportsEveryTableThatDidNotArrive) {
    attachBlank(QStringLiteral("kxSQLAttached"));
    // Two tables of the blank database get a column the source lacks: their rows cannot be copied.
    exec(QStringLiteral("ALTER TABLE kxSQLAttached.dbo.StreetNames ADD Extra int NULL"));
    exec(QStringLiteral("ALTER TABLE kxSQLAttached.dbo.Suburb ADD Extra int NULL"));
    const long long names = scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..StreetNames"));
    const long long grids = scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Suburb"));
    ASSERT_GT(names, 0);
    ASSERT_GT(grids, 0);
    // The question's default answer is taken (Enter).
    answerBoxes([](const MessageBoxRequest& r) {
        return r.defaultAnswer != 0 ? r.defaultAnswer : ((r.flags & 0x0F) == MB_YESNO ? IDYES : IDOK);
    });
    const QStringList lines = copy(2, [](QWidget* d) {
        auto* list = d->findChild<QComboBox*>(QStringLiteral("cbbBlankDatabase"));
        list->setCurrentIndex(list->findData(QStringLiteral("kxSQLAttached")));
    });
    EXPECT_TRUE(containsLine(
        lines, QStringLiteral("Data Mismatch: [dbo].[StreetNames] | Old : %1 New: 0").arg(names)))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(
        containsLine(lines, QStringLiteral("Data Mismatch: [dbo].[Suburb] | Old : %1 New: 0").arg(grids)))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(containsLine(
        lines, QStringLiteral("Data Mismatch Found: Please review the table row counts shown above")));
    ASSERT_EQ(primaryQuestions().size(), 1);
    EXPECT_TRUE(primaryQuestions()[0].text.contains(QStringLiteral("INCOMPLETE")));
    EXPECT_EQ(primaryQuestions()[0].defaultAnswer, IDNO);
    EXPECT_TRUE(
        containsLine(lines, QStringLiteral("The New Blank database has not been assigned to be kxSQL")));
    // The other tables arrived.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQLAttached..Customer")),
              scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Customer")));
    dropDatabase(QStringLiteral("kxSQLAttached"));
}

TEST_F(Copy, ABlankDatabaseThatCannotBeUsedLeavesTheLiveDatabaseUntouched) {
    // The product's connection string names the live database (the suite's configuration).
    const long long customers = scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Customer"));
    attachBlank(QStringLiteral("kxSQLOffline"));
    exec(QStringLiteral("ALTER DATABASE kxSQLOffline SET OFFLINE"));

    bool asked = false;
    const QStringList lines = runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLOffline"), &asked);
    EXPECT_FALSE(asked);
    bool stopped = false;
    for (const QString& l : lines)
        stopped |= l.contains(QStringLiteral("could not be made the active database"));
    EXPECT_TRUE(stopped) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(containsLine(lines, QStringLiteral("DELETE or TRUNCATE tables")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Customer")), customers);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Suburb")) > 0);
    exec(QStringLiteral("ALTER DATABASE kxSQLOffline SET ONLINE"));
    dropDatabase(QStringLiteral("kxSQLOffline"));
}

TEST_F(Copy, QuotesBracketsAndQuestionMarksInDatabaseNamesCannotBreakTheStatements) {
    // Quotes and brackets must not end a literal or an identifier early; sp_MSforeachtable puts the
    // table's name in place of every "?" of its command, so a name holding one must reach the server
    // as written (the second blank name also holds the first other placeholder, "~").
    struct Case {
        QString source, blank, create, sourceIdent, blankIdent;
    };
    const Case cases[] = {
        {QStringLiteral("Store'O]"), QStringLiteral("Blank'B]"),
         QStringLiteral("EXEC sp_standin_create_sample 'Store''O]', 30"), QStringLiteral("[Store'O]]]"),
         QStringLiteral("[Blank'B]]]")},
        {QStringLiteral("Store?Q"), QStringLiteral("Blank?B~"),
         QStringLiteral("EXEC sp_standin_create_sample 'Store?Q', 30"), QStringLiteral("[Store?Q]"),
         QStringLiteral("[Blank?B~]")},
    };
    for (const Case& c : cases) {
        exec(c.create);
        attachBlank(c.blank);
        const QStringList lines = runThread(c.source, c.blank);
        EXPECT_TRUE(containsLine(lines, kNoMismatch)) << lines.join(u'\n').toStdString();
        EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("[ERROR]")))
            << lines.join(u'\n').toStdString();
        expectSameData(c.source, c.blank);
        dropDatabase(c.sourceIdent);
        dropDatabase(c.blankIdent);
    }
}

TEST_F(Copy, ARenameThatFailsAfterTheDetachAttachesTheSourceAgain) {
    attachBlank(QStringLiteral("kxSQLLocked"));
    const long long customers = scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Customer"));
    bool asked = false;
    // Another session in the blank database: the server cannot lock it for the rename.
    auto holder = env().odbc(QStringLiteral("kxSQLLocked"));
    const QStringList lines =
        runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLLocked"), &asked, IDYES);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(containsLine(lines, QStringLiteral("The database kxSQL was attached again under its name")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(containsLine(
        lines, QStringLiteral("[ERROR] Unable to set the kxSQLLocked to be the primary kxSQL database")));
    EXPECT_EQ(stateOf(QStringLiteral("kxSQL")), QStringLiteral("ONLINE"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM kxSQL..Customer")), customers);
    holder.reset();
    dropDatabase(QStringLiteral("kxSQLLocked"));
}

TEST_F(Copy, AFailedDownloadStopsBeforeAnythingIsTouched) {
    const QString root = folder.file(QStringLiteral("emptyroot"));
    const QString download = folder.file(QStringLiteral("download"));
    QDir().mkpath(root);
    QDir().mkpath(download);
    PyFixture ftp(QStringLiteral("ftp_server.py"), {QStringLiteral("--root"), root});
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    auto downloadInto = [&](TOrvoDatabaseCopyThread& AThread) {
        AThread.SetBlankDatabaseMode(TBlankDatabaseMode::bdmDownload);
        AThread.SetBlankDatabaseName(QStringLiteral("kxSQLNever"));
        AThread.SetDownloadLocation(download);
        AThread.SetDatabaseLocation(download);
    };
    const QString aborted = QStringLiteral("Database Download Failed, Copy Process Aborted");
    // Without the account settings the message names the missing key.
    QStringList lines =
        runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLNever"), nullptr, IDNO, downloadInto);
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Rescue/FtpServer")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(containsLine(lines, aborted));

    useFtpServer(ftp.port());
    orvo::settings::setOverride(QStringLiteral("Rescue/FtpPassword"), QStringLiteral("wrong-Secret-9"));
    lines = runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLNever"), nullptr, IDNO, downloadInto);
    EXPECT_TRUE(containsLine(lines, QStringLiteral("Could not connect"))) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("wrong-Secret-9")));

    // The right account, but no archive on the server: no file is left behind.
    orvo::settings::setOverride(QStringLiteral("Rescue/FtpPassword"), QStringLiteral("secret"));
    lines = runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLNever"), nullptr, IDNO, downloadInto);
    EXPECT_TRUE(containsLine(lines, QStringLiteral("Download Terminated")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(containsLine(lines, aborted));
    EXPECT_FALSE(containsLine(lines, QStringLiteral("Attaching Database files")));
    EXPECT_TRUE(QDir(download).isEmpty());
    EXPECT_TRUE(stateOf(QStringLiteral("kxSQLNever")).isEmpty());
}

TEST_F(Copy, AConnectionLostBetweenTwoBatchesStopsTheCopyAndTheNextRunCompletes) {
    attachBlank(QStringLiteral("kxSQLCut"));
    const QStringList source = rowCounts(QStringLiteral("kxSQL"));
    ASSERT_GT(source.size(), 10);
    const QString triggersOff =
        QStringLiteral("SELECT COUNT(*) FROM [%1].sys.triggers WHERE is_disabled = 1");
    // The session ends after the batch of the number: before the blank's triggers are turned off (2),
    // after its tables were emptied (4), just before the rows are inserted (9), after the insert (10).
    for (const int cut : {2, 4, 9, 10}) {
        bool asked = false;
        const QStringList lines = runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLCut"), &asked,
                                            IDYES, [this, cut](TOrvoDatabaseCopyThread& AThread) {
                                                AThread.OnBatchDone = [this, cut](int ABatch) {
                                                    if (ABatch == cut)
                                                        endSessionsIn(QStringLiteral("kxSQLCut"));
                                                };
                                            });
        const QString all = lines.join(u'\n');
        int lost = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(
                    QStringLiteral("[ERROR] The connection to the server was lost during the copy: ")))
                lost = i;
        ASSERT_GE(lost, 0) << cut << "\n" << all.toStdString();
        EXPECT_TRUE(lines[lost].endsWith(QStringLiteral(
            ". The copy was stopped; the source database kxSQL was not changed. Please run the copy again")))
            << lines[lost].toStdString();
        EXPECT_EQ(lines.value(lost + 1), QStringLiteral("Database Copy Finalized"));
        EXPECT_EQ(lines.last(), QStringLiteral("----                 COMPLETE                     ----"));
        // Not offered as the primary database, and nothing of the copy ran in another session.
        EXPECT_FALSE(asked) << cut;
        EXPECT_FALSE(containsLine(lines, kNoMismatch));
        EXPECT_EQ(rowCounts(QStringLiteral("kxSQL")), source) << cut;
        EXPECT_EQ(scalar(triggersOff.arg(QStringLiteral("kxSQL"))), 0) << cut;
        EXPECT_EQ(stateOf(QStringLiteral("kxSQL")), QStringLiteral("ONLINE"));
        if (cut == 2) { // the next batch (the blank's triggers off) never ran
            EXPECT_EQ(scalar(triggersOff.arg(QStringLiteral("kxSQLCut"))), 0);
        }
    }
    // Run again with the connection kept: the half-prepared blank database is prepared anew.
    bool asked = false;
    const QStringList lines = runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLCut"), &asked);
    EXPECT_TRUE(containsLine(lines, kNoMismatch)) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("[ERROR]"))) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(asked);
    expectSameData(QStringLiteral("kxSQL"), QStringLiteral("kxSQLCut"));
    EXPECT_EQ(rowCounts(QStringLiteral("kxSQL")), source);
    dropDatabase(QStringLiteral("kxSQLCut"));
}

// The progress window's run against real peers: the stand-in server with the sample database,
// a pyftpdlib server, the HTTPS stand-in of the e-mail service and a recording scheduler tool.
#include "StandinTestEnv.h"
#include "backupcourier/moLaunch.h"
#include "backupcourier/moUploaderRun.h"
#include "backupcourier/moUploaderSettings.h"
#include "backupcourier/ui/FraPurgeOptions.h"
#include "backupcourier/ui/FrmProgress.h"
#include "backupcourier/ui/FrmWizard.h"
#include "dialogs/moAPIMessageBox.h"
#include "platform/AppFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Settings.h"

#include "DbFixtures.h"
#include "PyFixture.h"
#include "ToolRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

using namespace orvo;
using namespace std::chrono_literals;

namespace {

const char* kRecordingTool =
    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/record.txt\"; done\n";

// The peers are costly to start: one set for the suite.
struct Peers {
    test::TempFolder temp;
    std::unique_ptr<test::PyFixture> ftp;
    test::HttpsFixture mail;
    QString ftpRoot() const { return temp.file(QStringLiteral("ftproot")); }
    QString tool() const { return temp.file(QStringLiteral("scheduler")); }
    QString ftpJournal() const { return temp.file(QStringLiteral("ftp-journal.jsonl")); }

    Peers() {
        QDir().mkpath(ftpRoot());
        ftp = std::make_unique<test::PyFixture>(
            QStringLiteral("ftp_server.py"),
            QStringList{QStringLiteral("--root"), ftpRoot(), QStringLiteral("--journal"), ftpJournal()});
        test::writeFile(tool(), kRecordingTool);
        QFile::setPermissions(tool(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

Peers* peers = nullptr;

// The window's middle is the area's middle.
void expectCentredOn(const QWidget& AWindow, const QRect& AArea) {
    const QPoint middle = AWindow.geometry().center();
    EXPECT_EQ(middle, AArea.center()) << middle.x() << "," << middle.y() << " instead of "
                                      << AArea.center().x() << "," << AArea.center().y();
}
test::StandinEnv* env = nullptr;

class UploaderRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env = &test::StandinEnv::start(120);
        peers = new Peers;
        env->useAsOrvoRegistry(peers->temp.file(QStringLiteral("orvo.reg")), QStringLiteral("kxSQL"));
    }
    static void TearDownTestSuite() {
        delete peers;
        test::StandinEnv::stop();
    }

    void SetUp() override {
        ASSERT_TRUE(peers->ftp->ok()) << peers->ftp->error().toStdString();
        ASSERT_TRUE(peers->mail.ok()) << peers->mail.error().toStdString();
        settings::reload();
        const auto set = [](const char* key, const QString& value) {
            settings::setOverride(QLatin1String(key), value);
        };
        set("Orvo/QVTCipherKey", QString::fromLatin1(test::SampleCipherKey));
        set("FTP/Server", QStringLiteral("127.0.0.1"));
        set("FTP/Port", QString::number(peers->ftp->port()));
        set("FTP/Username", QStringLiteral("tester"));
        set("FTP/Password", QStringLiteral("secret"));
        set("FTP/RequireTLS", QStringLiteral("false"));
        set("SendGrid/URL", peers->mail.url(QStringLiteral("/api/")));
        set("SendGrid/User", QStringLiteral("courier"));
        set("SendGrid/ApiKey", QStringLiteral("SG.test-key"));
        set("SendGrid/CaFile", peers->mail.certificateFile());
        set(kReportingMailboxSetting, QStringLiteral("reports@example.com"));
        set("Scheduler/SystemdRun", peers->tool());
        set("Scheduler/Systemctl", peers->tool());
        mailsBefore = peers->mail.requestCount();
        // An archive left by an earlier run would keep the new one from taking the store's name.
        for (const QString& folder : {peers->ftpRoot(), work.path()})
            for (const QString& name : QDir(folder).entryList(QDir::Files))
                QFile::remove(QDir(folder).filePath(name));
        QFile::remove(peers->temp.file(QStringLiteral("record.txt")));

        appfolder::setApplicationFolder(app.path());
        CreateUploaderSettings();
        UploaderSettings->SetWorkingFolder(work.path());
        UploaderSettings->SetEmailAddresses(QStringLiteral("ops@example.com; support@example.com"));
    }
    void TearDown() override {
        FreeUploaderSettings();
        SetMessageBoxHook({});
        settings::clearOverrides();
        settings::reload();
    }

    // The e-mails the service received, as raw request bodies.
    QList<QByteArray> mails() const { return peers->mail.bodies().mid(mailsBefore); }
    QStringList schedulerRecord() const {
        return QString::fromUtf8(test::readFile(peers->temp.file(QStringLiteral("record.txt"))))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // Runs the window as the program's main window until it closes for good, then frees it.
    QString runToEnd(const std::function<void(TfrmUploaderProgress&)>& whileRunning = {}) {
        auto window = std::make_unique<TfrmUploaderProgress>();
        bool closed = false;
        QObject::connect(window.get(), &TfrmUploaderProgress::Closed, [&] { closed = true; });
        window->show();
        if (whileRunning)
            whileRunning(*window);
        EXPECT_TRUE(test::waitUntil([&] { return closed; }, 120s));
        const QString memo = window->mmoLog->toPlainText();
        window.reset();
        return memo;
    }
    bool settingsFileExists() const { return QFile::exists(UploaderSettingsFileName()); }
    QString runLog() const {
        return QString::fromLatin1(test::readFile(app.file(QLatin1String(kUploaderLogFileName))));
    }

    // The program as the scheduler starts it on a machine without a display, from a copy in the
    // application folder with its own tools file (ABackupCourierSettings: more lines of its
    // [BackupCourier] group). Standard output and error, and the exit status.
    QString runProgram(int* AExitCode, const QString& AOption = QStringLiteral("-scheduled"),
                       const QString& ABackupCourierSettings = {}) {
        const QString exe = app.file(QStringLiteral("backupcourier"));
        if (!QFile::exists(exe)) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(ORVO_BACKUPCOURIER_PATH), exe));
        }
        const QString ini = app.file(QStringLiteral("tools.ini"));
        test::writeFile(
            ini,
            QStringLiteral("[Orvo]\nQVTCipherKey=%1\n"
                           "[FTP]\nServer=127.0.0.1\nPort=%2\nUsername=tester\nPassword=secret\n"
                           "RequireTLS=false\n"
                           "[SendGrid]\nURL=https://127.0.0.1:%3/api/\nUser=courier\nApiKey=SG.test-key\n"
                           "CaFile=%4\n"
                           "[BackupCourier]\nReportingMailbox=reports@example.com\n%6"
                           "[Scheduler]\nSystemdRun=%5\nSystemctl=%5\n")
                .arg(QString::fromLatin1(test::SampleCipherKey))
                .arg(peers->ftp->port())
                .arg(peers->mail.port())
                .arg(peers->mail.certificateFile(), peers->tool(), ABackupCourierSettings)
                .toUtf8());
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            e.remove(QString::fromLatin1(name));
        e.insert(QStringLiteral("ORVO_TOOLS_CONFIG"), ini);
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(exe, {AOption});
        EXPECT_TRUE(p.waitForFinished(120000));
        *AExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAll());
    }
    // Saves the test's settings where the program finds them, then runs it as scheduled.
    QString runScheduled(int* AExitCode, const QString& ABackupCourierSettings = {}) {
        UploaderSettings->SaveToFile(app.file(QStringLiteral("LastDBUploadSettings.xml")));
        return runProgram(AExitCode, QStringLiteral("-scheduled"), ABackupCourierSettings);
    }
    QStringList uploadedFiles() const { return QDir(peers->ftpRoot()).entryList(QDir::Files); }

    test::TempFolder app, work;
    qsizetype mailsBefore = 0; // the service's requests of earlier tests
};

TEST_F(UploaderRunTest, SuccessUploadsTheArchiveAndClearsTheJob) {
    struct Case {
        bool notifyOnSuccess;
        int mails;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.notifyOnSuccess);
        SetUp();
        UploaderSettings->SetDoNotifyOnSuccess(c.notifyOnSuccess);
        debugoutput::Capture capture;
        const QString memo = runToEnd();

        // The archive on the server is the local one, byte for byte.
        const QStringList uploaded = QDir(peers->ftpRoot()).entryList(QDir::Files);
        ASSERT_EQ(uploaded.size(), 1) << memo.toStdString();
        EXPECT_TRUE(uploaded.first().startsWith(QStringLiteral("Medlow Pizza_Greenpoint_1234_")))
            << uploaded.first().toStdString() << memo.toStdString();
        const QByteArray local = test::readFile(work.file(uploaded.first()));
        EXPECT_FALSE(local.isEmpty());
        EXPECT_EQ(test::readFile(QDir(peers->ftpRoot()).filePath(uploaded.first())), local);

        EXPECT_FALSE(settingsFileExists());
        EXPECT_TRUE(schedulerRecord().contains(QStringLiteral("OrvoDBUploader*.timer")))
            << schedulerRecord().join(u' ').toStdString();
        const QList<QByteArray> sent = mails();
        ASSERT_EQ(sent.size(), c.mails);
        if (c.mails) {
            EXPECT_TRUE(sent[0].contains("Database Upload Success 1234 (Greenpoint)"));
            EXPECT_TRUE(sent[0].contains("Upload of database for store 1234 (Greenpoint) was successfull"));
            EXPECT_TRUE(sent[0].contains(("File: " + uploaded.first()).toUtf8()));
            EXPECT_TRUE(sent[0].contains("ops@example.com"));
            EXPECT_TRUE(sent[0].contains("support@example.com"));
            EXPECT_FALSE(sent[0].contains("DataUploader.log"));
        }
        // The window frees the upload, then the backup, then the log, which holds the memo's lines.
        const QStringList order{
            QStringLiteral("[TfrmUploaderProgress.FormDestroy] Freeing BackupCourier"),
            QStringLiteral("[TfrmUploaderProgress.FormDestroy] Terminating DatabaseBackup"),
            QStringLiteral("[TfrmUploaderProgress.FormDestroy] Terminating Log")};
        const QStringList lines = capture.lines();
        qsizetype at = 0;
        for (const QString& line : order) {
            while (at < lines.size() && !lines[at].endsWith(line))
                ++at;
            EXPECT_LT(at, lines.size()) << line.toStdString() << "\n" << lines.join(u'\n').toStdString();
            ++at;
        }
        const QString log = QString::fromLatin1(test::readFile(app.file(QStringLiteral("DataUploader.log"))));
        EXPECT_TRUE(log.contains(QStringLiteral("Backing up database 'kxSQL'"))) << log.toStdString();
        EXPECT_TRUE(memo.contains(QStringLiteral("Backing up database 'kxSQL'")));
        TearDown();
    }
}

// The e-mail service takes 5 s to answer: the window's event loop keeps running meanwhile (a timer
// keeps ticking, Cancel is asked at once), and still only one e-mail leaves.
TEST_F(UploaderRunTest, WindowStaysResponsiveWhileTheResultEMailIsOnItsWay) {
    peers->mail.delayAnswers(5);
    struct Undelay {
        ~Undelay() { peers->mail.delayAnswers(0); }
    } undelay;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestGap = 0, clickedAt = -1, askedAt = -1;
    SetMessageBoxHook([&](const MessageBoxRequest&) {
        askedAt = clock.elapsed();
        return IDYES;
    });
    const QString memo = runToEnd([&](TfrmUploaderProgress& w) {
        auto* ticker = new QTimer(&w);
        QObject::connect(ticker, &QTimer::timeout, &w, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
            // Once the e-mail has reached the service (its answer still 5 s away), press Cancel.
            if (clickedAt < 0 && peers->mail.requestCount() > mailsBefore) {
                clickedAt = clock.elapsed();
                w.btnCancel->click();
            }
        });
        lastTick = clock.elapsed();
        ticker->start(50);
    });
    ASSERT_GE(clickedAt, 0) << memo.toStdString();
    ASSERT_GE(askedAt, clickedAt);
    EXPECT_LT(askedAt - clickedAt, 1000);
    // Generous for a loaded machine, far below the service's 5 s.
    EXPECT_LT(longestGap, 2500) << memo.toStdString();
    EXPECT_GE(clock.elapsed() - clickedAt, 4000); // the window waited for the e-mail before closing
    EXPECT_EQ(mails().size(), 1);
    EXPECT_TRUE(memo.indexOf(QStringLiteral("Cancel Clicked")) > memo.indexOf(QStringLiteral("Backing up")));
}

// No archive: the upload fails at once, one failure e-mail goes out with the run log attached, and
// the settings file records the unfinished upload for the next start.
TEST_F(UploaderRunTest, BackupFailureSendsTheLogAndKeepsTheSettingsFile) {
    UploaderSettings->SetDoUseExistingBackup(true);
    UploaderSettings->SetBackupFile(work.file(QStringLiteral("missing.bak")));
    const QString memo = runToEnd();

    EXPECT_TRUE(QDir(peers->ftpRoot()).entryList(QDir::Files).isEmpty());
    const QList<QByteArray> sent = mails();
    ASSERT_EQ(sent.size(), 1) << memo.toStdString();
    EXPECT_TRUE(sent[0].contains("Database Upload Failed 1234 (Greenpoint)"));
    EXPECT_TRUE(sent[0].contains("please view the attached log for more details"));
    EXPECT_TRUE(sent[0].contains("name=\"files[DataUploader.log]\"")) << sent[0].left(2000).toStdString();

    ASSERT_TRUE(settingsFileExists());
    TUploaderSettings saved;
    saved.LoadFromFile(UploaderSettingsFileName());
    EXPECT_TRUE(saved.WasUploading());
    // The archive that was never made: continuing retries it and fails again.
    EXPECT_FALSE(QFile::exists(saved.UploadingFile())) << saved.UploadingFile().toStdString();
    EXPECT_TRUE(schedulerRecord().isEmpty());
}

// The wizard saves a new job (and schedules it) while a run uploads: the run's success leaves that
// job's settings file and its schedule alone.
TEST_F(UploaderRunTest, AJobSavedDuringTheUploadOutlivesTheRunsSuccess) {
    settings::setOverride(QStringLiteral("FTP/MaxKBps"), QStringLiteral("16")); // the upload takes a while
    const QDir root(peers->ftpRoot());
    const QDateTime nextStart = QDateTime::currentDateTime().addDays(1);
    bool saved = false;
    const QString memo = runToEnd([&](TfrmUploaderProgress& w) {
        auto* poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            for (const QFileInfo& file : root.entryInfoList(QDir::Files))
                if (file.size() > 0) {
                    poll->stop();
                    TUploaderSettings next;
                    next.SetWorkingFolder(work.path());
                    next.SetScheduleDateTime(nextStart);
                    next.SaveToFile(UploaderSettingsFileName());
                    saved = true;
                    return;
                }
        });
        poll->start(10);
    });
    ASSERT_TRUE(saved) << memo.toStdString();
    ASSERT_EQ(root.entryList(QDir::Files).size(), 1) << memo.toStdString();
    EXPECT_TRUE(mails().value(0).contains("Database Upload Success 1234 (Greenpoint)"));
    ASSERT_TRUE(settingsFileExists()) << memo.toStdString();
    TUploaderSettings kept;
    kept.LoadFromFile(UploaderSettingsFileName());
    EXPECT_FALSE(kept.WasUploading());
    EXPECT_EQ(kept.ScheduleDateTime().toSecsSinceEpoch(), nextStart.toSecsSinceEpoch());
    EXPECT_FALSE(schedulerRecord().contains(QStringLiteral("OrvoDBUploader*.timer")))
        << schedulerRecord().join(u' ').toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("saved again during the run"))) << memo.toStdString();
}

// The wizard saves a new job while the backup runs (before the upload records itself in the file):
// the upload does not overwrite that job, and neither the run's success nor a cancel removes it or
// stops its timer.
TEST_F(UploaderRunTest, AJobSavedDuringTheBackupOutlivesTheRun) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        SetUp();
        UploaderSettings->SaveToFile(UploaderSettingsFileName()); // the scheduled job being run
        SetMessageBoxHook([](const MessageBoxRequest&) { return IDYES; });
        const QDateTime nextStart = QDateTime::currentDateTime().addDays(2);
        const QString memo = runToEnd([&](TfrmUploaderProgress& w) {
            QObject::connect(w.Run(), &TUploaderRun::LogMessage, &w,
                             [&w, &nextStart, cancel](const QString& line) {
                                 if (!line.startsWith(QStringLiteral("Backing up database")))
                                     return;
                                 TUploaderSettings next;
                                 next.SetWorkingFolder(QStringLiteral("/srv/next-job"));
                                 next.SetScheduleDateTime(nextStart);
                                 next.SaveToFile(UploaderSettingsFileName());
                                 if (cancel)
                                     w.btnCancel->click();
                             });
        });
        ASSERT_TRUE(settingsFileExists()) << memo.toStdString();
        TUploaderSettings kept;
        kept.LoadFromFile(UploaderSettingsFileName());
        EXPECT_FALSE(kept.WasUploading());
        EXPECT_EQ(kept.WorkingFolder(), QStringLiteral("/srv/next-job"));
        EXPECT_EQ(kept.ScheduleDateTime().toSecsSinceEpoch(), nextStart.toSecsSinceEpoch());
        EXPECT_FALSE(schedulerRecord().contains(QStringLiteral("OrvoDBUploader*.timer")))
            << schedulerRecord().join(u' ').toStdString();
        EXPECT_TRUE(memo.contains(QStringLiteral("saved again during the run"))) << memo.toStdString();
        EXPECT_EQ(uploadedFiles().size(), cancel ? 0 : 1) << memo.toStdString();
        TearDown();
    }
}

// The e-mail service refuses the report: the run log says so, with the service's HTTP status and
// its answer; also when the answer is no SendGrid error document (a proxy's page, nothing at all),
// and with the time a service that limits its callers asks them to wait. The run's result stays the
// upload's, and the key never shows.
TEST_F(UploaderRunTest, ARefusedReportIsLoggedWithTheStatusAndTheReason) {
    struct Accept {
        ~Accept() { peers->mail.respond(R"({"message":"success"})"); }
    } accept;
    const struct {
        QByteArray answer;
        int status;
        QByteArray headers;
        const char* logged;
    } cases[] = {
        {R"({"message":"error","errors":["Permission denied, wrong credentials"]})",
         400,
         {},
         "The e-mail service answered with HTTP status 400: "
         "{\"message\":\"error\",\"errors\":[\"Permission denied, wrong credentials\"]}"},
        {"<html><body>Service Unavailable</body></html>",
         503,
         {},
         "The e-mail service answered with HTTP status 503: <html><body>Service Unavailable</body></html>"},
        {"", 502, {}, "The e-mail service answered with HTTP status 502: (no text)"},
        {"Internal Server Error",
         500,
         {},
         "The e-mail service answered with HTTP status 500: Internal Server Error"},
        {R"({"errors":[{"message":"too many requests"}]})", 429, "Retry-After: 120\r\n",
         "The e-mail service answered with HTTP status 429 (Retry-After: 120): "
         "{\"errors\":[{\"message\":\"too many requests\"}]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        SetUp();
        peers->mail.respond(c.answer, c.status, c.headers);
        const QString memo = runToEnd();
        ASSERT_EQ(mails().size(), 1);
        EXPECT_TRUE(
            memo.contains(QStringLiteral("[SendNotification] The e-mail service refused the report: ") +
                          QString::fromUtf8(c.logged)))
            << memo.toStdString();
        EXPECT_TRUE(runLog().contains(QString::fromUtf8(c.logged))) << runLog().toStdString();
        EXPECT_EQ(uploadedFiles().size(), 1) << memo.toStdString();
        EXPECT_FALSE(settingsFileExists()); // the upload succeeded: the job is done
        EXPECT_FALSE(memo.contains(QLatin1String("SG.test-key")));
        EXPECT_FALSE(runLog().contains(QLatin1String("SG.test-key")));
        TearDown();
    }
}

// The e-mail service takes the connection and never answers: before the TLS handshake (a bare
// TCP listener) or after taking the request. The report is given up after the time-out, the run
// ends, its log says so, and the upload stands.
TEST_F(UploaderRunTest, AMailServiceThatNeverAnswersIsGivenUpInBoundedTime) {
    struct Undelay {
        ~Undelay() { peers->mail.delayAnswers(0); }
    } undelay;
    test::SilentListener silent;
    const struct {
        const char* what;
        QString url;
        double delay;
        const char* reason;
    } cases[] = {
        {"no handshake", QStringLiteral("https://127.0.0.1:%1/api/").arg(silent.port()), 0,
         "SSL connection timeout"},
        {"no answer", peers->mail.url(QStringLiteral("/api/")), 120, "Operation too slow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        settings::setOverride(QStringLiteral("SendGrid/URL"), c.url);
        settings::setOverride(QStringLiteral("SendGrid/TimeoutSeconds"), QStringLiteral("2"));
        peers->mail.delayAnswers(c.delay);
        QElapsedTimer clock;
        clock.start();
        const QString memo = runToEnd();
        EXPECT_LT(clock.elapsed(), 30000) << memo.toStdString();
        EXPECT_TRUE(memo.contains(QStringLiteral("The report was not sent: The request to ") + c.url +
                                  QStringLiteral("mail.send.json failed: ")))
            << memo.toStdString();
        EXPECT_TRUE(memo.contains(QLatin1String(c.reason))) << memo.toStdString();
        EXPECT_TRUE(runLog().contains(QStringLiteral("The report was not sent"))) << runLog().toStdString();
        EXPECT_EQ(uploadedFiles().size(), 1) << memo.toStdString();
        EXPECT_FALSE(settingsFileExists());
        EXPECT_FALSE(memo.contains(QLatin1String("SG.test-key")));
        EXPECT_FALSE(runLog().contains(QLatin1String("SG.test-key")));
        peers->mail.delayAnswers(0);
        TearDown();
    }
    EXPECT_GE(silent.accepted(), 1);
}

// The e-mail service cannot be reached at all: the run log says that the report was not sent.
TEST_F(UploaderRunTest, AnUnreachableMailServiceIsLogged) {
    settings::setOverride(QStringLiteral("SendGrid/URL"), QStringLiteral("https://127.0.0.1:1/api/"));
    const QString memo = runToEnd();
    EXPECT_TRUE(mails().isEmpty());
    EXPECT_TRUE(
        memo.contains(QStringLiteral("[TfrmUploaderProgress.OnUploadTerminate] The report was not sent: "
                                     "The request to https://127.0.0.1:1/api/mail.send.json failed")))
        << memo.toStdString();
    EXPECT_TRUE(runLog().contains(QStringLiteral("The report was not sent"))) << runLog().toStdString();
}

// A database out of reach: nothing to upload, and the failure e-mail still goes out, without the
// store's name, which only the database knows.
TEST_F(UploaderRunTest, DatabaseOutOfReachStillReportsTheFailure) {
    const QString registry = work.file(QStringLiteral("dead.reg"));
    test::writeFile(registry, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\r\n"
                              "\"MSDE-ConnectionString\"=\"Provider=SQLOLEDB.1;User ID=sa;Password=x;"
                              "Initial Catalog=kxSQL;Data Source=127.0.0.1,1\"\r\n");
    const test::ScopedEnv deadServer("ORVO_REGISTRY_FILE", registry);
    const QString memo = runToEnd();

    EXPECT_TRUE(QDir(peers->ftpRoot()).entryList(QDir::Files).isEmpty());
    const QList<QByteArray> sent = mails();
    ASSERT_EQ(sent.size(), 1) << memo.toStdString();
    EXPECT_TRUE(sent[0].contains("Database Upload Failed -1 ()")) << sent[0].left(2000).toStdString();
    EXPECT_TRUE(sent[0].contains("name=\"files[DataUploader.log]\""));
    EXPECT_TRUE(memo.contains(QStringLiteral("[SendNotification] Store details not available: ")))
        << memo.toStdString();
    // The run log says why the backup failed, not only that it did.
    EXPECT_TRUE(
        memo.contains(QStringLiteral("[BackupDatabase] Failed to Backup the Original Database 'kxSQL'")));
    EXPECT_TRUE(memo.contains(QStringLiteral("Database error: Unable to connect"))) << memo.toStdString();
    EXPECT_TRUE(settingsFileExists());
}

// Cancel while the backup statement runs: after the question, one failure e-mail, the settings
// file and the task gone, and no upload.
TEST_F(UploaderRunTest, CancelDuringTheBackup) {
    UploaderSettings->SaveToFile(UploaderSettingsFileName());
    QStringList questions;
    SetMessageBoxHook([&](const MessageBoxRequest& r) {
        questions << r.text;
        return IDYES;
    });
    // Cancelled from the backup's first line, before its end can start the upload.
    const QString memo = runToEnd([](TfrmUploaderProgress& w) {
        QObject::connect(w.Run(), &TUploaderRun::LogMessage, &w, [&w](const QString& line) {
            if (line.startsWith(QStringLiteral("Backing up database")))
                w.btnCancel->click();
        });
    });
    EXPECT_EQ(questions, QStringList{QStringLiteral("Are you sure you want to cancel?")});
    EXPECT_TRUE(memo.contains(QStringLiteral("Cancel Clicked")));
    EXPECT_FALSE(settingsFileExists());
    EXPECT_TRUE(schedulerRecord().contains(QStringLiteral("OrvoDBUploader*.timer")));
    const QList<QByteArray> sent = mails();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains("Database Upload Failed 1234 (Greenpoint)"));
    EXPECT_TRUE(QDir(peers->ftpRoot()).entryList(QDir::Files).isEmpty());
}

// Exit while the archive is on its way: no question, the settings file keeps the upload and the
// server keeps the part it received; the next start appends the rest without a new backup.
TEST_F(UploaderRunTest, ExitDuringTheUploadAndResumeAtTheNextStart) {
    int questions = 0;
    SetMessageBoxHook([&](const MessageBoxRequest&) {
        ++questions;
        return IDYES;
    });
    const QDir root(peers->ftpRoot());
    QString memo;
    {
        // A server on the same folder that reads slowly, so that the transfer is still going on.
        test::PyFixture slow(QStringLiteral("ftp_server.py"),
                             {QStringLiteral("--root"), peers->ftpRoot(), QStringLiteral("--read-limit"),
                              QStringLiteral("4096")});
        ASSERT_TRUE(slow.ok()) << slow.error().toStdString();
        settings::setOverride(QStringLiteral("FTP/Port"), QString::number(slow.port()));
        memo = runToEnd([&root](TfrmUploaderProgress& w) {
            // Exit as soon as the server has written part of the archive.
            auto* poll = new QTimer(&w);
            QObject::connect(poll, &QTimer::timeout, &w, [&root, &w, poll] {
                for (const QFileInfo& file : root.entryInfoList(QDir::Files))
                    if (file.size() > 0) {
                        poll->stop();
                        w.mnuExit->trigger();
                        return;
                    }
            });
            poll->start(10);
        });
    } // the slow server stops: what it has written stays
    EXPECT_EQ(questions, 0);
    ASSERT_TRUE(settingsFileExists()) << memo.toStdString();
    TUploaderSettings saved;
    saved.LoadFromFile(UploaderSettingsFileName());
    EXPECT_TRUE(saved.WasUploading());
    const QString archive = saved.UploadingFile();
    const QString name = QFileInfo(archive).fileName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Medlow Pizza_Greenpoint_1234_")));
    const QByteArray local = test::readFile(archive);
    const QByteArray part = test::readFile(root.filePath(name));
    ASSERT_GT(part.size(), 0);
    ASSERT_LT(part.size(), local.size()) << "the transfer ended before Exit";
    EXPECT_EQ(part, local.left(part.size()));
    ASSERT_EQ(mails().size(), 1);
    EXPECT_TRUE(mails()[0].contains("Database Upload Failed 1234 (Greenpoint)"));

    // The next start, against the whole server: the settings file's values, e-mail on again.
    settings::setOverride(QStringLiteral("FTP/Port"), QString::number(peers->ftp->port()));
    FreeUploaderSettings();
    CreateUploaderSettings();
    UploaderSettings->LoadFromFile(UploaderSettingsFileName());
    QFile::remove(peers->ftpJournal());
    memo = runToEnd();
    EXPECT_FALSE(memo.contains(QStringLiteral("Backing up database"))) << memo.toStdString();
    EXPECT_EQ(test::readFile(root.filePath(name)), local);
    // Only the missing part crossed the wire, appended to the server's copy.
    QList<QJsonObject> transfers;
    for (const QByteArray& line : test::readFile(peers->ftpJournal()).split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QString command = entry.value(QStringLiteral("data")).toString();
        if (command == u"STOR" || command == u"APPE")
            transfers << entry;
    }
    ASSERT_EQ(transfers.size(), 1) << test::readFile(peers->ftpJournal()).toStdString();
    EXPECT_EQ(transfers[0].value(QStringLiteral("data")).toString(), QStringLiteral("APPE"));
    EXPECT_EQ(transfers[0].value(QStringLiteral("received")).toInteger(), local.size() - part.size());
    EXPECT_FALSE(settingsFileExists());
    ASSERT_EQ(mails().size(), 2);
    EXPECT_TRUE(mails()[1].contains("Database Upload Success 1234 (Greenpoint)"));
}

// With a tray, the close box and a refused question only hide or keep the window; the run goes on.
TEST_F(UploaderRunTest, CloseBoxHidesAndNoKeepsRunning) {
    SetMessageBoxHook([](const MessageBoxRequest&) { return IDNO; });
    const TScopedTrayAvailability tray(true);
    const QString memo = runToEnd([](TfrmUploaderProgress& w) {
        // The program's own window: in the middle of the screen.
        expectCentredOn(w, QGuiApplication::primaryScreen()->availableGeometry());
        // Left-clicking the tray icon twice hides the window and shows it again; a right click pops
        // the tray menu up; other clicks do nothing.
        w.TrayMessage(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(w.isHidden());
        EXPECT_TRUE(w.mnuShowOrvoUploader->isVisible());
        w.TrayMessage(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.mnuHideOrvoUploader->isVisible());
        w.TrayMessage(QSystemTrayIcon::DoubleClick);
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.pmMain->isVisible());
        w.TrayMessage(QSystemTrayIcon::Context);
        EXPECT_TRUE(w.pmMain->isVisible());
        w.pmMain->close();

        w.btnCancel->click();
        EXPECT_FALSE(w.Run()->IsCanceled());
        // Counts of an archive above 2 GiB are scaled into the bar's 32-bit range.
        Q_EMIT w.Run()->BeginWork(qint64(5) << 30);
        Q_EMIT w.Run()->Work(qint64(4) << 30);
        EXPECT_EQ(w.pbMain->maximum(), 1342177280);
        EXPECT_EQ(w.pbMain->value(), 1073741824);
        w.close();
        EXPECT_TRUE(w.isHidden());
        EXPECT_TRUE(w.mnuShowOrvoUploader->isVisible());
        EXPECT_FALSE(w.mnuHideOrvoUploader->isVisible());
    });
    EXPECT_FALSE(memo.contains(QStringLiteral("Cancel Clicked")));
    EXPECT_EQ(QDir(peers->ftpRoot()).entryList(QDir::Files).size(), 1);
}

// The wizard's Finish without scheduling, wired as the program wires it: the wizard hides and drops
// its tray icon, the progress window runs the upload modally over it, and then the wizard closes,
// which ends the program.
TEST_F(UploaderRunTest, WizardFinishWithoutSchedulingRunsTheUploadModallyAndEndsTheProgram) {
    SetMessageBoxHook([](const MessageBoxRequest&) { return IDYES; });
    auto* wizard = new TfrmWizard();
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    UseProgressWindowForRunNow(*wizard);
    bool ended = false;
    QObject::connect(wizard, &QObject::destroyed, [&ended] { ended = true; });
    wizard->show();
    const QRect wizardArea = wizard->geometry();

    // Looks at the progress window from inside its modal run.
    TfrmUploaderProgress* progress = nullptr;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<TfrmUploaderProgress*>(window); found && found->isVisible()) {
                watch.stop();
                progress = found;
                EXPECT_EQ(progress->parentWidget(), wizard);
                EXPECT_TRUE(progress->isModal());
                EXPECT_FALSE(wizard->isVisible());
                // One tray icon at a time: the wizard's went before the progress window's came.
                EXPECT_TRUE(wizard->IsTrayIconDeleted());
                EXPECT_FALSE(progress->IsTrayIconDeleted());
                expectCentredOn(*progress, wizardArea);
                // A run that never ends must not hang the suite: Exit closes the window after a while.
                QTimer::singleShot(120s, progress, [progress] { progress->mnuExitClick(); });
                return;
            }
    });
    watch.start(10);
    wizard->PurgeOptions()->chkScheduleLater->setChecked(false);
    wizard->btnFinish->click(); // to the summary
    wizard->btnFinish->click(); // confirmed: saved, then run at once
    EXPECT_NE(progress, nullptr);
    EXPECT_TRUE(test::waitUntil([&ended] { return ended; }, 10s));

    const QStringList uploaded = QDir(peers->ftpRoot()).entryList(QDir::Files);
    ASSERT_EQ(uploaded.size(), 1);
    const QByteArray local = test::readFile(work.file(uploaded.first()));
    EXPECT_FALSE(local.isEmpty());
    EXPECT_EQ(test::readFile(QDir(peers->ftpRoot()).filePath(uploaded.first())), local);
    EXPECT_FALSE(settingsFileExists());
    // Nothing scheduled; the success removed any task.
    EXPECT_FALSE(schedulerRecord().contains(QStringLiteral("-scheduled")));
    EXPECT_TRUE(schedulerRecord().contains(QStringLiteral("OrvoDBUploader*.timer")));
    ASSERT_EQ(mails().size(), 1);
    EXPECT_TRUE(mails()[0].contains("Database Upload Success 1234 (Greenpoint)"));
}

// The program as the scheduler starts it on a machine without a display: settings from the tools
// file, progress on standard output, exit status 0 after the upload and 2 when there is nothing to run.
TEST_F(UploaderRunTest, UnattendedScheduledRunOfTheProgram) {
    int exitCode = -1;
    QString out = runProgram(&exitCode);
    EXPECT_EQ(exitCode, 2) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("nothing to run"))) << out.toStdString();

    // A settings file that is not XML: the run says why and ends.
    test::writeFile(app.file(QStringLiteral("LastDBUploadSettings.xml")), "<UploaderSettings><Do");
    out = runProgram(&exitCode);
    EXPECT_EQ(exitCode, 2) << out.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("Cannot start the run: "))) << out.toStdString();

    UploaderSettings->SetDoNotifyOnSuccess(true);
    UploaderSettings->SaveToFile(app.file(QStringLiteral("LastDBUploadSettings.xml")));
    out = runProgram(&exitCode, QStringLiteral("--summary"));
    EXPECT_EQ(exitCode, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(
        QStringLiteral("You have chosen to generate a new backup\nBackup Working Folder: ") + work.path()))
        << out.toStdString();
    out = runProgram(&exitCode);
    EXPECT_EQ(exitCode, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Backing up database 'kxSQL'"))) << out.toStdString();
    const QStringList uploaded = QDir(peers->ftpRoot()).entryList(QDir::Files);
    ASSERT_EQ(uploaded.size(), 1) << out.toStdString();
    EXPECT_EQ(test::readFile(QDir(peers->ftpRoot()).filePath(uploaded.first())),
              test::readFile(work.file(uploaded.first())));
    EXPECT_FALSE(QFile::exists(app.file(QStringLiteral("LastDBUploadSettings.xml"))));
    const QList<QByteArray> sent = mails();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains("Database Upload Success 1234 (Greenpoint)"));
    EXPECT_TRUE(QString::fromLatin1(test::readFile(app.file(QStringLiteral("DataUploader.log"))))
                    .contains(QStringLiteral("Backing up database 'kxSQL'")));
}

// Every file the run and its peers leave in the folders (the process log, the run log, the
// scheduler's record, the FTP journal), but the archives, the program and its settings file.
QByteArray filesOfTheRun(const QStringList& AFolders, QStringList* ANames) {
    QByteArray all;
    for (const QString& folder : AFolders)
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            if (file.suffix() != u"zip" && file.fileName() != u"backupcourier" &&
                file.fileName() != u"tools.ini") {
                all += test::readFile(file.absoluteFilePath());
                *ANames << file.fileName();
            }
    return all;
}

// With a password the uploaded archive is AES-256: Debian's 7-Zip and libarchive open it with the
// password only, and it holds the backup the server verified before it was packed (the server
// accepts the extracted file too). The password shows nowhere: not in the output, the run log, the
// process log, the e-mail or the scheduler's calls.
TEST_F(UploaderRunTest, EncryptedVerifiedArchiveOpensWithThePasswordOnly) {
    const QString password = QStringLiteral("Harbour 42 'Quay' \"North\"");
    UploaderSettings->SetDoNotifyOnSuccess(true);
    int exitCode = -1;
    const QString out =
        runScheduled(&exitCode, QStringLiteral("ArchivePassword=\"Harbour 42 'Quay' \\\"North\\\"\"\n"));
    ASSERT_EQ(exitCode, 0) << out.toStdString();
    const qsizetype verified =
        out.indexOf(QStringLiteral("The backup ") + work.file(QStringLiteral("BackupUpload.bak")) +
                    QStringLiteral(" is valid"));
    EXPECT_GT(verified, out.indexOf(QStringLiteral("Verifying the backup "))) << out.toStdString();
    EXPECT_LT(verified, out.indexOf(QStringLiteral("Compressing "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("The archive is encrypted with AES-256")));

    const QStringList uploaded = uploadedFiles();
    ASSERT_EQ(uploaded.size(), 1);
    EXPECT_TRUE(uploaded.first().startsWith(QStringLiteral("Medlow Pizza_Greenpoint_1234_")));
    const QString archive = QDir(peers->ftpRoot()).filePath(uploaded.first());
    EXPECT_EQ(test::readFile(archive), test::readFile(work.file(uploaded.first())));

    const test::ToolRun listing =
        test::runTool(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), archive});
    EXPECT_TRUE(listing.out.contains(QStringLiteral("Path = BackupUpload.bak")))
        << listing.output().toStdString();
    EXPECT_TRUE(listing.out.contains(QStringLiteral("Method = AES-256 Deflate")))
        << listing.output().toStdString();
    const test::ToolRun tested =
        test::runTool(QStringLiteral("7zz"), {QStringLiteral("t"), QStringLiteral("-p") + password, archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.output().toStdString();
    const test::ToolRun wrong =
        test::runTool(QStringLiteral("7zz"), {QStringLiteral("t"), QStringLiteral("-pHarbour 42"), archive});
    EXPECT_NE(wrong.exitCode, 0) << wrong.output().toStdString();
    const test::ToolRun none = test::runTool(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), archive});
    EXPECT_NE(none.exitCode, 0);
    const QString extracted = work.file(QStringLiteral("extracted"));
    QDir().mkpath(extracted);
    const test::ToolRun libarchive = test::runTool(
        QStringLiteral("bsdtar"), {QStringLiteral("--passphrase"), password, QStringLiteral("-xf"), archive,
                                   QStringLiteral("-C"), extracted});
    ASSERT_EQ(libarchive.exitCode, 0) << libarchive.output().toStdString();
    const QString backup = QDir(extracted).filePath(QStringLiteral("BackupUpload.bak"));
    const test::OdbcResult check =
        env->odbc()->exec(QStringLiteral("RESTORE VERIFYONLY FROM DISK = N'%1'").arg(backup));
    EXPECT_TRUE(check.ok && check.hasMessage(3262)) << backup.toStdString();

    const QByteArray secret = password.toUtf8();
    EXPECT_FALSE(out.toUtf8().contains(secret));
    QStringList scanned;
    EXPECT_FALSE(filesOfTheRun({app.path(), work.path(), peers->temp.path()}, &scanned).contains(secret));
    EXPECT_TRUE(scanned.contains(QStringLiteral("DataUploader.log"))) << scanned.join(u' ').toStdString();
    EXPECT_TRUE(scanned.filter(QRegularExpression(QStringLiteral("^backupcourier-.*\\.log$"))).size() == 1)
        << scanned.join(u' ').toStdString();
    ASSERT_EQ(mails().size(), 1);
    EXPECT_TRUE(mails()[0].contains("Database Upload Success 1234 (Greenpoint)"));
    EXPECT_FALSE(mails()[0].contains(secret));
}

// A backup file damaged after it was written: the server refuses it, nothing is packed or uploaded,
// the failure e-mail carries the run log, and no archive of the store is deleted.
TEST_F(UploaderRunTest, DamagedBackupIsNeverUploaded) {
    const QString bak = work.file(QStringLiteral("damaged.bak"));
    ASSERT_TRUE(
        env->odbc()->exec(QStringLiteral("BACKUP DATABASE kxSQL TO DISK = N'%1' WITH FORMAT").arg(bak)).ok);
    {
        QFile f(bak);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(f.size() / 2));
        ASSERT_TRUE(f.putChar('\x7f'));
    }
    const QString older = work.file(QStringLiteral("Medlow Pizza_Greenpoint_1234_100.zip"));
    test::writeFile(older, "an older archive");
    UploaderSettings->SetDoUseExistingBackup(true);
    UploaderSettings->SetBackupFile(bak);
    int exitCode = -1;
    const QString out = runScheduled(&exitCode, QStringLiteral("KeepLocalArchives=1\n"));
    EXPECT_EQ(exitCode, 1) << out.toStdString();
    EXPECT_TRUE(out.contains(
        QStringLiteral("[VerifyBackup] The server refused the backup '%1': it is not uploaded").arg(bak)))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Damage to the backup set was detected."))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Compressing")));
    EXPECT_TRUE(uploadedFiles().isEmpty());
    EXPECT_EQ(QDir(work.path()).entryList({QStringLiteral("*.zip")}, QDir::Files),
              QStringList{QFileInfo(older).fileName()});
    ASSERT_EQ(mails().size(), 1);
    EXPECT_TRUE(mails()[0].contains("Database Upload Failed 1234 (Greenpoint)"));
    EXPECT_TRUE(mails()[0].contains("name=\"files[DataUploader.log]\""));
}

// After the upload the newest archives of the store stay (the uploaded one among them); older ones
// go, each with a line in the run log; other files of the folder stay whatever they are called.
TEST_F(UploaderRunTest, OlderArchivesOfTheStoreGoAfterTheUpload) {
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char* name;
        int daysOld;
        bool stays;
    } files[] = {
        {"Medlow Pizza_Greenpoint_1234_300.zip", 1, true},
        {"Medlow Pizza_Greenpoint_1234_200.zip", 2, false},
        {"Medlow Pizza_Greenpoint_1234_100.zip", 3, false},
        {"Medlow Pizza_Greenpoint_12345_100.zip", 4, true},
        {"Medlow Pizza_Greenpoint_1234_100.zip.txt", 4, true},
        {"notes.txt", 4, true},
    };
    for (const auto& f : files) {
        QFile file(work.file(QString::fromLatin1(f.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.name);
        ASSERT_TRUE(file.flush()); // a later flush would set the time to now again
        ASSERT_TRUE(file.setFileTime(now.addDays(-f.daysOld), QFileDevice::FileModificationTime));
    }
    int exitCode = -1;
    const QString out = runScheduled(&exitCode);
    ASSERT_EQ(exitCode, 0) << out.toStdString();
    const QStringList uploaded = uploadedFiles();
    ASSERT_EQ(uploaded.size(), 1);
    EXPECT_TRUE(QFile::exists(work.file(uploaded.first())));
    const QString log = QString::fromLatin1(test::readFile(app.file(QStringLiteral("DataUploader.log"))));
    for (const auto& f : files) {
        const QString path = work.file(QString::fromLatin1(f.name));
        EXPECT_EQ(QFile::exists(path), f.stays) << f.name;
        EXPECT_EQ(log.contains(QStringLiteral("Deleted the older archive ") + path), !f.stays)
            << log.toStdString();
    }
}

// A database larger than the working folder's free space (a sparse log file of 4 TiB on the
// stand-in): the run stops before the backup with the reason, and the failure e-mail goes out.
TEST_F(UploaderRunTest, TooLittleFreeSpaceFailsBeforeTheBackup) {
    QFile log(env->server().dataDir() + QStringLiteral("/kxSQL_log.ldf"));
    const qint64 size = log.size();
    ASSERT_TRUE(log.resize(qint64(4) << 40));
    struct Restore {
        QFile& file;
        qint64 size;
        ~Restore() { file.resize(size); }
    } restore{log, size};
    int exitCode = -1;
    const QString out = runScheduled(&exitCode);
    EXPECT_EQ(exitCode, 1) << out.toStdString();
    static const QRegularExpression reason(QStringLiteral(
        "Not enough free space in the working folder .*: the backup and its archive need up to "
        "8388[0-9]{3} MB, only [0-9]+ MB are free"));
    EXPECT_TRUE(reason.match(out).hasMatch()) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Backing up database")));
    EXPECT_TRUE(uploadedFiles().isEmpty());
    ASSERT_EQ(mails().size(), 1);
    EXPECT_TRUE(mails()[0].contains("Database Upload Failed 1234 (Greenpoint)"));
}

} // namespace

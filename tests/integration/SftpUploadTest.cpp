// The upload over SFTP against a real OpenSSH server on loopback: the thread with resume, host key
// and login checks, and the unattended program end to end with the stand-in and the e-mail peer.
#include "StandinTestEnv.h"
#include "backupcourier/moDatabaseUploadThread.h"
#include "backupcourier/moUploaderSettings.h"
#include "platform/AppFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Settings.h"

#include "PyFixture.h"
#include "ScheduledRunEnv.h"
#include "SftpPeer.h"
#include "ToolRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace orvo;
using namespace std::chrono_literals;

namespace {

const QString kName = QStringLiteral("Store_Main_17_2097152.zip");

QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// One server for the suite: starting sshd and making its keys takes a moment.
test::SftpPeer* peer = nullptr;

class SftpUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer = new test::SftpPeer; }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(peer->ok()) << peer->error().toStdString();
        ASSERT_TRUE(QDir(peer->root()).removeRecursively() && QDir().mkpath(peer->root()));
        FData = randomBytes(2 * 1024 * 1024, 17);
        FLocal = FTemp.file(kName);
        test::writeFile(FLocal, FData);
        FKnownHosts = FTemp.file(QStringLiteral("known_hosts"));
        test::writeFile(FKnownHosts, (peer->knownHostsLine() + u'\n').toUtf8());
        settings::reload();
        set("FTP/Protocol", QStringLiteral("sftp"));
        set("FTP/Server", QStringLiteral("127.0.0.1"));
        set("FTP/Port", QString::number(peer->port()));
        set("FTP/Username", peer->user());
        set("FTP/PrivateKeyFile", peer->clientKey());
        set("FTP/KnownHostsFile", FKnownHosts);
    }
    void TearDown() override {
        settings::clearOverrides();
        settings::reload();
    }
    static void set(const char* key, const QString& value) {
        settings::setOverride(QLatin1String(key), value);
    }

    // Runs the upload thread with the settings to its end; what it reported, in order.
    QStringList upload(TmoOrvoFTP& t, const QString& folder = {}) {
        set("FTP/Folder", folder);
        QString error;
        EXPECT_TRUE(prepare(t, error)) << error.toStdString();
        t.OnBeginWork = [this](TWorkMode, qint64 n) {
            std::lock_guard g(FLock);
            FBegins << n;
        };
        t.Start();
        EXPECT_TRUE(test::waitUntil([&] { return t.Finished(); }, 60s));
        t.WaitFor();
        return FStatus;
    }
    // The thread with the settings, the local file and its status lines collected; false (and why)
    // when the settings are refused.
    bool prepare(TmoOrvoFTP& t, QString& error) {
        const bool loaded = t.LoadServerSettings(&error);
        t.SetFullFileName(FLocal);
        t.SetUploadFilename(kName);
        t.OnStatus = [this](TFtpStatus, const QString& text) {
            std::lock_guard g(FLock);
            FStatus << text;
        };
        return loaded;
    }
    // Nothing at all arrived on the server.
    bool serverEmpty() const {
        return QDir(peer->root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
    }

    test::TempFolder FTemp;
    QByteArray FData;
    QString FLocal;
    QString FKnownHosts;
    std::mutex FLock;
    QStringList FStatus;
    QList<qint64> FBegins;
};

TEST_F(SftpUpload, FirstUploadCreatesTheFolderAndSendsTheWholeFile) {
    TmoOrvoFTP t;
    const QStringList status = upload(t, QStringLiteral("incoming/store \"17\""));
    EXPECT_TRUE(t.UploadSuccess()) << status.join(u'\n').toStdString();
    EXPECT_EQ(test::readFile(peer->file(QStringLiteral("incoming/store \"17\"/") + kName)), FData);
    // The run log names the key that was accepted, as ssh-keygen prints it.
    const QString fingerprint = peer->hostKeyFingerprint();
    ASSERT_TRUE(fingerprint.startsWith(QStringLiteral("SHA256:")));
    EXPECT_TRUE(status.contains(
        QStringLiteral("SFTP host key %1 matches its entry in %2").arg(fingerprint, FKnownHosts)))
        << status.join(u'\n').toStdString();
}

// An interrupted upload left part of the file: only the rest is sent, written after that part.
// The part on the server differs from the local bytes, so the server's file shows that the part
// was neither sent again nor overwritten, and where the rest went.
TEST_F(SftpUpload, ResumeAppendsOnlyWhatTheServerLacks) {
    for (const qint64 held : {qint64(1), qint64(1024 * 1024 + 123), qint64(2 * 1024 * 1024 - 1)}) {
        SCOPED_TRACE(held);
        SetUp();
        QByteArray part = FData.left(held);
        for (char& c : part)
            c = static_cast<char>(~c);
        test::writeFile(peer->file(kName), part);
        TmoOrvoFTP t;
        const QStringList status = upload(t);
        EXPECT_TRUE(t.UploadSuccess()) << status.join(u'\n').toStdString();
        EXPECT_EQ(test::readFile(peer->file(kName)), part + FData.mid(held));
        ASSERT_FALSE(FBegins.isEmpty());
        EXPECT_EQ(FBegins.first(), FData.size()); // counts are offsets in the whole file
        FStatus.clear();
        FBegins.clear();
    }
}

// Under a cap the upload is slow enough to be cancelled half way, on either protocol; the cancel
// takes effect at once, and the next run resumes from the part the server kept.
TEST_F(SftpUpload, CappedUploadStopsOnAbortAndTheNextRunResumes) {
    test::TempFolder ftpRoot;
    test::PyFixture ftp(QStringLiteral("ftp_server.py"), {QStringLiteral("--root"), ftpRoot.path()});
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    for (const bool overSftp : {false, true}) {
        SCOPED_TRACE(overSftp ? "sftp" : "ftp");
        SetUp();
        if (!overSftp) {
            set("FTP/Protocol", QStringLiteral("ftp"));
            set("FTP/Port", QString::number(ftp.port()));
            set("FTP/Username", QStringLiteral("tester"));
            set("FTP/Password", QStringLiteral("secret"));
        }
        const QString remote = overSftp ? peer->file(kName) : QDir(ftpRoot.path()).filePath(kName);
        QFile::remove(remote);
        set("FTP/MaxKBps", QStringLiteral("64")); // the whole file would take 32 seconds
        {
            TmoOrvoFTP t;
            QString error;
            ASSERT_TRUE(t.LoadServerSettings(&error)) << error.toStdString();
            t.SetFullFileName(FLocal);
            t.SetUploadFilename(kName);
            std::atomic<qint64> sent{0};
            t.OnWork = [&sent](TWorkMode, qint64 n) { sent = n; };
            t.OnStatus = [this](TFtpStatus, const QString& text) {
                std::lock_guard g(FLock);
                FStatus << text;
            };
            t.Start();
            ASSERT_TRUE(test::waitUntil([&] { return sent > 0; }, 20s));
            t.Abort();
            EXPECT_TRUE(test::waitUntil([&] { return t.Finished(); }, 5s));
            t.WaitFor();
            EXPECT_FALSE(t.UploadSuccess());
        }
        EXPECT_TRUE(FStatus.contains(QStringLiteral("Upload speed capped at 64 KiB/s")))
            << FStatus.join(u'\n').toStdString();
        const QByteArray part = test::readFile(remote);
        ASSERT_GT(part.size(), 0);
        ASSERT_LT(part.size(), FData.size() / 2);
        EXPECT_EQ(part, FData.left(part.size()));

        set("FTP/MaxKBps", QStringLiteral("0"));
        FStatus.clear();
        FBegins.clear();
        TmoOrvoFTP t;
        upload(t);
        EXPECT_TRUE(t.UploadSuccess()) << FStatus.join(u'\n').toStdString();
        EXPECT_EQ(test::readFile(remote), FData);
        ASSERT_FALSE(FBegins.isEmpty());
        EXPECT_EQ(FBegins.first(), FData.size());
        FStatus.clear();
        FBegins.clear();
    }
}

// A session that breaks during the transfer: the next attempt logs in again, asks the server how
// much it holds and appends the rest.
TEST_F(SftpUpload, BrokenSessionIsRetriedFromTheServersSize) {
    set("FTP/MaxKBps", QStringLiteral("512"));
    TmoOrvoFTP t;
    QString error;
    ASSERT_TRUE(prepare(t, error)) << error.toStdString();
    t.Start();
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(peer->file(kName)).size() > 256 * 1024; }, 20s));
    peer->dropSessions();
    EXPECT_TRUE(test::waitUntil([&] { return t.Finished(); }, 60s));
    t.WaitFor();
    std::lock_guard g(FLock);
    const QString all = FStatus.join(u'\n');
    EXPECT_TRUE(t.UploadSuccess()) << all.toStdString();
    EXPECT_EQ(test::readFile(peer->file(kName)), FData);
    EXPECT_EQ(all.count(QStringLiteral("Connecting to")), 2) << all.toStdString();
    EXPECT_GT(t.FileStartOffset(), 256 * 1024);
}

TEST_F(SftpUpload, HostKeyThatIsUnknownOrChangedIsRefusedBeforeLogin) {
    struct Case {
        const char* what;
        QString knownHosts; // file content; empty: no file
        QString message;
    };
    const QString otherServer = QStringLiteral("[127.0.0.1]:%1 %2")
                                    .arg(peer->port() == 1 ? 2 : 1)
                                    .arg(peer->knownHostsLine().section(u' ', 1));
    const QString fingerprint = peer->hostKeyFingerprint();
    const Case cases[] = {
        {"unknown", otherServer + u'\n',
         QStringLiteral("Unknown host key: the SFTP server 127.0.0.1:%1 showed the key %2")
             .arg(peer->port())
             .arg(fingerprint)},
        {"changed", peer->forgedKnownHostsLine() + u'\n',
         QStringLiteral("Changed host key: the SFTP server 127.0.0.1:%1 showed the key %2")
             .arg(peer->port())
             .arg(fingerprint)},
        {"no file", QString(), QStringLiteral("cannot be read")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        QFile::remove(FKnownHosts);
        if (!c.knownHosts.isEmpty())
            test::writeFile(FKnownHosts, c.knownHosts.toUtf8());
        const QString logBefore = peer->log();
        TmoOrvoFTP t;
        const QString all = upload(t, QStringLiteral("incoming")).join(u'\n');
        EXPECT_FALSE(t.UploadSuccess());
        EXPECT_TRUE(serverEmpty());
        EXPECT_TRUE(all.contains(c.message)) << all.toStdString();
        EXPECT_TRUE(all.contains(FKnownHosts)) << all.toStdString();
        EXPECT_EQ(all.count(QStringLiteral("Connecting to")), 1) << all.toStdString(); // not retried
        // The client never offered its key to a server it does not trust.
        EXPECT_FALSE(peer->log().mid(logBefore.size()).contains(QStringLiteral("Accepted publickey")));
        FStatus.clear();
    }

    // Without a known-hosts file there is no SFTP at all.
    settings::setOverride(QStringLiteral("FTP/KnownHostsFile"), QString());
    TmoOrvoFTP t;
    QString error;
    EXPECT_FALSE(t.LoadServerSettings(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("FTP/KnownHostsFile"))) << error.toStdString();
}

// Known-hosts files as OpenSSH's tools write them: hashed names (ssh-keygen -H), several key types
// for one server. An RSA key listed first cannot be checked by this SSH library: the refusal says so.
TEST_F(SftpUpload, KnownHostsFilesAsOpenSshWritesThem) {
    struct Case {
        const char* what;
        QStringList lines;
        bool hashed;
        bool accepted;
    };
    const Case cases[] = {
        {"hashed", {peer->knownHostsLine()}, true, true},
        {"ed25519 before rsa", {peer->knownHostsLine(), peer->rsaKnownHostsLine()}, false, true},
        {"rsa first", {peer->rsaKnownHostsLine(), peer->knownHostsLine()}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        test::writeFile(FKnownHosts, (c.lines.join(u'\n') + u'\n').toUtf8());
        if (c.hashed) {
            const test::ToolRun hash = test::runTool(
                QStringLiteral("ssh-keygen"), {QStringLiteral("-H"), QStringLiteral("-f"), FKnownHosts});
            ASSERT_EQ(hash.exitCode, 0) << hash.output().toStdString();
            ASSERT_TRUE(test::readFile(FKnownHosts).startsWith("|1|"));
        }
        TmoOrvoFTP t;
        const QString all = upload(t).join(u'\n');
        EXPECT_EQ(t.UploadSuccess(), c.accepted) << all.toStdString();
        EXPECT_EQ(test::readFile(peer->file(kName)), c.accepted ? FData : QByteArray());
        if (!c.accepted) {
            EXPECT_TRUE(all.contains(
                QStringLiteral("If the known-hosts file %1 lists an ssh-rsa key first").arg(FKnownHosts)))
                << all.toStdString();
        }
        FStatus.clear();
    }
}

TEST_F(SftpUpload, WrongLoginIsRefusedAndNotRetried) {
    struct Case {
        const char* what;
        QString key;
        QString password;
    };
    for (const Case& c : {Case{"unknown key", peer->strangerKey(), QString()},
                          Case{"password", QString(), QStringLiteral("Wr0ngPass!")}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        set("FTP/PrivateKeyFile", c.key);
        set("FTP/Password", c.password);
        debugoutput::Capture capture;
        TmoOrvoFTP t;
        const QString all = upload(t).join(u'\n');
        EXPECT_FALSE(t.UploadSuccess());
        EXPECT_TRUE(serverEmpty());
        EXPECT_TRUE(
            all.contains(QStringLiteral("[TmoOrvoFTP.Execute] Error: Connect: Authentication failure")))
            << all.toStdString();
        EXPECT_EQ(all.count(QStringLiteral("Connecting to")), 1) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("Wr0ngPass!")));
        EXPECT_EQ(capture.count(QStringLiteral("Wr0ngPass!")), 0);
        FStatus.clear();
    }
}

TEST_F(SftpUpload, InvalidProtocolOrCapIsRefusedWithTheKey) {
    struct Case {
        const char* key;
        const char* value;
    };
    for (const Case c : {Case{"FTP/Protocol", "ftps"}, Case{"FTP/MaxKBps", "-5"}, Case{"FTP/MaxKBps", "fast"},
                         Case{"FTP/MaxKBps", "99999999999999999"}}) {
        SCOPED_TRACE(c.value);
        SetUp();
        set(c.key, QString::fromLatin1(c.value));
        TmoOrvoFTP t;
        QString error;
        EXPECT_FALSE(t.LoadServerSettings(&error));
        EXPECT_TRUE(error.contains(QLatin1String(c.key)) && error.contains(QLatin1String(c.value)))
            << error.toStdString();
    }
}

// The wizard's last page says how the archive travels when it is not plain uncapped FTP.
TEST_F(SftpUpload, SummaryNamesTheProtocolAndTheCap) {
    struct Case {
        const char* protocol;
        const char* cap;
        QStringList expected; // lines of the UPLOAD section; empty: no section
    };
    const Case cases[] = {
        {"ftp", "0", {}},
        {"sftp",
         "0",
         {QStringLiteral("The archive is uploaded over SFTP to 127.0.0.1"),
          QStringLiteral("The server's host key must match its entry in ") + FKnownHosts}},
        {"ftp", "750", {QStringLiteral("Upload speed capped at 750 KiB/s")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        set("FTP/Protocol", QString::fromLatin1(c.protocol));
        set("FTP/MaxKBps", QString::fromLatin1(c.cap));
        TUploaderSettings settings;
        QStringList summary;
        settings.SettingSummary(&summary);
        const qsizetype at = summary.indexOf(QStringLiteral("UPLOAD"));
        const qsizetype notifications = summary.indexOf(QStringLiteral("NOTIFICATIONS"));
        if (c.expected.isEmpty()) {
            EXPECT_EQ(at, -1) << summary.join(u'\n').toStdString();
            continue;
        }
        ASSERT_GT(at, 0) << summary.join(u'\n').toStdString();
        EXPECT_EQ(summary.mid(at + 2, c.expected.size()), c.expected) << summary.join(u'\n').toStdString();
        EXPECT_EQ(at + 2 + c.expected.size() + 1, notifications); // then a blank line and the next section
    }
}

// The program as the scheduler starts it in a store's installation (read-only program folder, an
// ordinary user, a German locale): backup from the stand-in, archive over SFTP, result e-mail to the
// HTTPS peer.
TEST(SftpScheduledRun, UploadsTheArchiveOverSftp) {
    test::SftpPeer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    test::StandinEnv& env = test::StandinEnv::start(120, QStringLiteral("orvo"));
    test::ScheduledRunEnv store(env);
    ASSERT_TRUE(store.ok()) << store.error().toStdString();
    const QString knownHosts = store.layout().file(QStringLiteral("known_hosts"));
    const QString clientKey = store.handOver(server.clientKey(), QStringLiteral("id_store"), true);
    const auto writeIni = [&](qint64 AMaxKBps) {
        store.writeSettings(
            QStringLiteral("[FTP]\nProtocol=sftp\nServer=127.0.0.1\nPort=%1\nUsername=%2\n"
                           "PrivateKeyFile=%3\nKnownHostsFile=%4\nFolder=uploads\nMaxKBps=%5\n")
                .arg(server.port())
                .arg(server.user(), clientKey, knownHosts)
                .arg(AMaxKBps));
    };
    test::writeFile(knownHosts, (server.knownHostsLine() + u'\n').toUtf8());
    writeIni(0);
    store.saveJob();
    const QString out = store.run(0);

    const QStringList uploaded = QDir(server.file(QStringLiteral("uploads"))).entryList(QDir::Files);
    ASSERT_EQ(uploaded.size(), 1) << out.toStdString();
    EXPECT_TRUE(uploaded.first().startsWith(QStringLiteral("Medlow Pizza_Greenpoint_1234_")));
    EXPECT_TRUE(test::ScheduledRunEnv::ownedByRunUser(store.workFile(uploaded.first())));
    const QByteArray local = test::readFile(store.workFile(uploaded.first()));
    EXPECT_FALSE(local.isEmpty());
    EXPECT_EQ(test::readFile(server.file(QStringLiteral("uploads/") + uploaded.first())), local);
    EXPECT_TRUE(
        store.runLog().contains(QStringLiteral("SFTP host key %1 matches").arg(server.hostKeyFingerprint())))
        << store.runLog().toStdString();
    test::HttpsFixture& mail = store.mail();
    ASSERT_EQ(mail.bodies().size(), 1);
    EXPECT_TRUE(mail.bodies()[0].contains("Database Upload Success 1234 (Greenpoint)"));
    EXPECT_FALSE(store.jobKept());

    // The server's key changes: nothing is sent, and the run log and the failure e-mail say why.
    ASSERT_TRUE(QDir(server.file(QStringLiteral("uploads"))).removeRecursively());
    for (const QString& file : QDir(store.workFolder()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(store.workFile(file)));
    test::writeFile(knownHosts, (server.forgedKnownHostsLine() + u'\n').toUtf8());
    store.saveJob();
    store.run(1);
    EXPECT_FALSE(QFile::exists(server.file(QStringLiteral("uploads"))));
    const QString message = QStringLiteral("Changed host key: the SFTP server 127.0.0.1:%1 showed the key %2")
                                .arg(server.port())
                                .arg(server.hostKeyFingerprint());
    EXPECT_TRUE(store.runLog().contains(message)) << store.runLog().toStdString();
    ASSERT_EQ(mail.bodies().size(), 2);
    EXPECT_TRUE(mail.bodies()[1].contains("Database Upload Failed 1234 (Greenpoint)"));
    EXPECT_TRUE(mail.bodies()[1].contains(message.toUtf8())) << mail.bodies()[1].left(3000).toStdString();

    // Once the file holds the right key again, the next start sends the archive the run kept, under
    // a speed cap that makes it take about two seconds: it may not be any quicker.
    test::writeFile(knownHosts, (server.knownHostsLine() + u'\n').toUtf8());
    const QFileInfoList archives = QDir(store.workFolder()).entryInfoList(QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    const qint64 capKBps = std::max<qint64>(1, archives.first().size() / 1024 / 2);
    writeIni(capKBps);
    QElapsedTimer clock;
    clock.start();
    const QString resumed = store.run(0);
    EXPECT_GE(clock.elapsed(), archives.first().size() * 1000 / (capKBps * 1024) * 9 / 10);
    EXPECT_TRUE(store.runLog().contains(QStringLiteral("Upload speed capped at %1 KiB/s").arg(capKBps)));
    EXPECT_FALSE(resumed.contains(QStringLiteral("Backing up database")));
    const QStringList kept = QDir(store.workFolder()).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(test::readFile(server.file(QStringLiteral("uploads/") + kept.first())),
              test::readFile(store.workFile(kept.first())));
    test::StandinEnv::stop();
}

} // namespace

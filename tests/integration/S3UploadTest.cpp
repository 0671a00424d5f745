// The upload to S3-compatible object storage against s3rver behind a front that checks every
// request's signature: the thread (multipart, resume after a cut connection, a stale upload, a
// wrong key, settings), and the unattended program end to end with the stand-in and the e-mail peer.
#include "StandinTestEnv.h"
#include "backupcourier/moDatabaseUploadThread.h"
#include "backupcourier/moUploaderSettings.h"
#include "platform/Settings.h"

#include "PyFixture.h"
#include "S3Peer.h"
#include "ScheduledRunEnv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>
#include <mutex>

using namespace orvo;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
const QString kName = QStringLiteral("Store_Main_17_18874368.zip");

QByteArray noise(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

test::S3Peer* peer = nullptr;

class S3Upload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer = new test::S3Peer; }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(peer->ok()) << peer->error().toStdString();
        peer->cutAfterParts(-1);
        peer->clearJournal();
        FLocal = FTemp.file(kName);
        FResume = FTemp.file(QStringLiteral("resume"));
        QFile::remove(FResume);
        settings::reload();
        set("FTP/Protocol", QStringLiteral("s3"));
        set("S3/Endpoint", peer->endpoint());
        set("S3/Region", test::S3Peer::region());
        set("S3/Bucket", test::S3Peer::bucket());
        set("S3/Prefix", QStringLiteral("stores/0017"));
        set("S3/AccessKey", test::S3Peer::accessKey());
        set("S3/SecretKey", test::S3Peer::secretKey());
        set("S3/CaFile", peer->certificateFile());
        set("S3/PartSizeMiB", QStringLiteral("5"));
    }
    void TearDown() override {
        settings::clearOverrides();
        settings::reload();
    }
    static void set(const char* key, const QString& value) {
        settings::setOverride(QLatin1String(key), value);
    }

    // Runs the upload thread to its end: its success, with every status line in FStatus.
    bool upload() {
        FStatus.clear();
        TmoOrvoFTP t;
        QString error;
        EXPECT_TRUE(t.LoadServerSettings(&error)) << error.toStdString();
        t.SetFullFileName(FLocal);
        t.SetUploadFilename(kName);
        t.SetResumeFile(FResume);
        t.OnStatus = [this](TFtpStatus, const QString& text) {
            std::lock_guard g(FLock);
            FStatus << text;
        };
        t.Start();
        EXPECT_TRUE(test::waitUntil([&] { return t.Finished(); }, 120s));
        t.WaitFor();
        return t.UploadSuccess();
    }
    QString status() const { return FStatus.join(u'\n'); }
    static QString key() { return QStringLiteral("stores/0017/") + kName; }
    // The upload IDs of the part requests the peer received, in order.
    static QStringList partUploads() {
        QStringList ids;
        for (const QJsonObject& e : peer->journal())
            if (e.contains(QLatin1String("part")))
                ids << e.value(QLatin1String("uploadId")).toString();
        return ids;
    }

    test::TempFolder FTemp;
    QString FLocal, FResume;
    std::mutex FLock;
    QStringList FStatus;
};

// Four parts of 5 MiB (the last one shorter), each checked by the peer against its Content-MD5 and
// signed hash; what curl then fetches with its own signing is the file.
TEST_F(S3Upload, MultipartUploadStoresTheFileByteForByte) {
    const QByteArray data = noise(18 * kMiB);
    test::writeFile(FLocal, data);
    ASSERT_TRUE(upload()) << status().toStdString();
    EXPECT_EQ(peer->partNumbers(), (QList<int>{1, 2, 3, 4}));
    long code = 0;
    EXPECT_TRUE(peer->fetch(key(), &code) == data) << code;
    EXPECT_FALSE(QFile::exists(FResume)); // nothing left to resume
    EXPECT_TRUE(status().contains(QStringLiteral("Uploaded %1 (%2 bytes)").arg(key()).arg(data.size())))
        << status().toStdString();
}

// The connection is cut after two parts: the run ends unfinished with the upload recorded; the next
// run asks the service for its parts and sends only the other two, then completes.
TEST_F(S3Upload, CutUploadResumesWithTheMissingPartsOnly) {
    const QByteArray data = noise(18 * kMiB);
    test::writeFile(FLocal, data);
    peer->cutAfterParts(2);
    EXPECT_FALSE(upload());
    ASSERT_TRUE(QFile::exists(FResume));
    const QString record = QString::fromUtf8(test::readFile(FResume));
    EXPECT_TRUE(record.contains(QStringLiteral("\nPart=1 ")) &&
                record.contains(QStringLiteral("\nPart=2 ")) && !record.contains(QStringLiteral("\nPart=3 ")))
        << record.toStdString();
    long code = 0;
    peer->fetch(key(), &code);
    EXPECT_EQ(code, 404); // nothing complete on the service yet

    peer->cutAfterParts(-1);
    peer->clearJournal();
    ASSERT_TRUE(upload()) << status().toStdString();
    EXPECT_EQ(peer->partNumbers(), (QList<int>{3, 4}));
    EXPECT_TRUE(status().contains(QStringLiteral("the service holds 2 of 4 parts")))
        << status().toStdString();
    EXPECT_TRUE(peer->fetch(key(), &code) == data) << code;
}

// Another archive under the same name (a later run's, of another size): a new upload, the stale
// one aborted at the service.
TEST_F(S3Upload, AnotherArchiveUnderTheSameNameAbortsTheStaleUpload) {
    test::writeFile(FLocal, noise(12 * kMiB));
    peer->cutAfterParts(1);
    EXPECT_FALSE(upload());
    const QString stale = partUploads().value(0);
    ASSERT_FALSE(stale.isEmpty());

    const QByteArray second = noise(11 * kMiB);
    test::writeFile(FLocal, second);
    peer->cutAfterParts(-1);
    peer->clearJournal();
    ASSERT_TRUE(upload()) << status().toStdString();
    bool aborted = false;
    for (const QJsonObject& e : peer->journal())
        aborted |= e.value(QLatin1String("method")).toString() == u"DELETE" &&
                   e.value(QLatin1String("path")).toString().endsWith(QStringLiteral("uploadId=") + stale);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(peer->partNumbers(), (QList<int>{1, 2, 3}));
    EXPECT_FALSE(partUploads().contains(stale));
    long code = 0;
    EXPECT_TRUE(peer->fetch(key(), &code) == second) << code;
}

// A wrong secret key: the service's code and message in the report, no second attempt, nothing
// stored, and the key itself nowhere in what the thread says.
TEST_F(S3Upload, WrongSecretKeyIsRefusedWithTheServicesMessage) {
    const QString wrong = QStringLiteral("Wr0ngSecretKeyOfTheStore+Zz9");
    set("S3/SecretKey", wrong);
    test::writeFile(FLocal, noise(6 * kMiB));
    EXPECT_FALSE(upload());
    EXPECT_TRUE(status().contains(QStringLiteral(
        "The object storage refused CreateMultipartUpload: HTTP 403, SignatureDoesNotMatch: The "
        "request signature we calculated does not match the signature you provided.")))
        << status().toStdString();
    EXPECT_EQ(peer->journal().size(), 1); // refused once, not tried again
    EXPECT_TRUE(peer->partNumbers().isEmpty());
    long code = 0;
    peer->fetch(key(), &code);
    EXPECT_EQ(code, 404);
    EXPECT_FALSE(status().contains(wrong));
    EXPECT_FALSE(status().contains(test::S3Peer::secretKey()));
}

// Settings that cannot work are refused before anything is sent, naming the key.
TEST_F(S3Upload, InvalidSettingsAreRefusedWithTheKey) {
    struct Case {
        const char* key;
        const char* value;
    };
    for (const Case c :
         {Case{"S3/Endpoint", ""}, Case{"S3/Endpoint", "ftp://127.0.0.1"}, Case{"S3/Endpoint", "https://"},
          Case{"S3/Bucket", ""}, Case{"S3/SecretKey", ""}, Case{"S3/PartSizeMiB", "4"},
          Case{"S3/PartSizeMiB", "big"}, Case{"S3/PathStyle", "maybe"}}) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        SetUp();
        set(c.key, QString::fromLatin1(c.value));
        TmoOrvoFTP t;
        QString error;
        EXPECT_FALSE(t.LoadServerSettings(&error));
        EXPECT_TRUE(error.contains(QLatin1String(c.key))) << error.toStdString();
    }
}

// Plain HTTP only when the endpoint says so, with a warning; a peer that speaks only TLS does not
// answer it, and the run ends unsuccessful after its attempts.
TEST_F(S3Upload, PlainHttpEndpointIsWarnedAbout) {
    QString endpoint = peer->endpoint();
    set("S3/Endpoint", endpoint.replace(QStringLiteral("https:"), QStringLiteral("http:")));
    test::writeFile(FLocal, QByteArray("small archive"));
    EXPECT_FALSE(upload());
    EXPECT_TRUE(status().startsWith(
        QStringLiteral("Warning: uploading to %1 without TLS: the file travels unencrypted").arg(endpoint)))
        << status().toStdString();
}

// The wizard's last page names the destination.
TEST_F(S3Upload, SummaryNamesTheDestination) {
    TUploaderSettings settings;
    QStringList summary;
    settings.SettingSummary(&summary);
    const qsizetype at = summary.indexOf(QStringLiteral("UPLOAD"));
    ASSERT_GT(at, 0) << summary.join(u'\n').toStdString();
    EXPECT_EQ(summary.mid(at + 2, 3),
              (QStringList{QStringLiteral("The archive is uploaded to object storage"),
                           QStringLiteral("Endpoint: %1").arg(peer->endpoint()),
                           QStringLiteral("Bucket orvo-backups, prefix stores/0017/")}));
    EXPECT_FALSE(summary.join(u'\n').contains(test::S3Peer::secretKey()));
}

// Every file below the folder but the tools file (where the secret belongs), for a search for the
// secret.
// The program as the scheduler starts it in a store's installation (read-only program folder, an
// ordinary user, the product's connection string from the registry file, kxSQL, the orvo login, a
// German locale): a backup from the stand-in to object storage; an upload cut after two parts that
// the next run finishes with the missing parts only; a wrong secret key. The secret is in no output,
// log, record or e-mail.
TEST(S3ScheduledRun, UploadsResumesAndRefusesAWrongKey) {
    test::S3Peer s3;
    ASSERT_TRUE(s3.ok()) << s3.error().toStdString();
    test::StandinEnv& env = test::StandinEnv::start(120, QStringLiteral("orvo"));
    test::ScheduledRunEnv store(env);
    ASSERT_TRUE(store.ok()) << store.error().toStdString();
    const QString s3Ca = store.handOver(s3.certificateFile(), QStringLiteral("s3-ca.pem"));
    const auto writeIni = [&](const QString& secret, const QString& backupCourier) {
        store.writeSettings(QStringLiteral("[FTP]\nProtocol=s3\nFolder=stores/1234\n") +
                                s3.settingsLines(secret).replace(s3.certificateFile(), s3Ca),
                            backupCourier);
    };
    test::HttpsFixture& mail = store.mail();
    const QString workFolder = store.workFolder();

    // 1. A fresh backup of kxSQL, one part.
    writeIni(test::S3Peer::secretKey(), {});
    store.saveJob();
    store.run(0);
    QStringList archives = QDir(workFolder).entryList({QStringLiteral("*.zip")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << store.runLog().toStdString();
    EXPECT_TRUE(archives.first().startsWith(QStringLiteral("Medlow Pizza_Greenpoint_1234_")));
    EXPECT_TRUE(test::ScheduledRunEnv::ownedByRunUser(store.workFile(archives.first())));
    long code = 0;
    EXPECT_TRUE(s3.fetch(QStringLiteral("stores/1234/") + archives.first(), &code) ==
                test::readFile(store.workFile(archives.first())))
        << code;
    ASSERT_EQ(mail.bodies().size(), 1);
    EXPECT_TRUE(mail.bodies()[0].contains("Database Upload Success 1234 (Greenpoint)"));
    EXPECT_FALSE(store.jobKept());

    // 2. An existing backup of 18 MiB (four parts), the connection cut after two: the run fails and
    // keeps its job; the next start sends parts 3 and 4 only.
    const QString bigBackup = store.workFile(QStringLiteral("Nightly.bak"));
    test::writeFile(bigBackup, noise(18 * kMiB));
    writeIni(test::S3Peer::secretKey(), QStringLiteral("VerifyBackup=false\n"));
    store.saveJob(bigBackup);
    s3.clearJournal();
    s3.cutAfterParts(2);
    store.run(1);

    EXPECT_TRUE(store.jobKept());
    ASSERT_EQ(mail.bodies().size(), 2);
    EXPECT_TRUE(mail.bodies()[1].contains("Database Upload Failed 1234 (Greenpoint)"));
    s3.cutAfterParts(-1);
    s3.clearJournal();
    const QString resumed = store.run(0);
    EXPECT_FALSE(resumed.contains(QStringLiteral("Backing up database")));
    EXPECT_EQ(s3.partNumbers(), (QList<int>{3, 4})) << store.runLog().toStdString();
    EXPECT_TRUE(store.runLog().contains(QStringLiteral("the service holds 2 of 4 parts")))
        << store.runLog().toStdString();
    archives = QDir(workFolder).entryList({QStringLiteral("Medlow*.zip")}, QDir::Files, QDir::Time);
    ASSERT_FALSE(archives.isEmpty());
    const QByteArray zipped = test::readFile(store.workFile(archives.first()));
    EXPECT_GT(zipped.size(), 15 * kMiB);
    EXPECT_TRUE(s3.fetch(QStringLiteral("stores/1234/") + archives.first(), &code) == zipped) << code;
    ASSERT_EQ(mail.bodies().size(), 3);
    EXPECT_TRUE(mail.bodies()[2].contains("Database Upload Success 1234 (Greenpoint)"));

    // 3. A wrong secret key: the service's message in the log and the failure e-mail, nothing stored.
    const QString wrong = QStringLiteral("NotTheStoresKey/9xQ+Lm2Rw");
    writeIni(wrong, {});
    store.saveJob();
    s3.clearJournal();
    store.run(1);
    const QString refusal =
        QStringLiteral("HTTP 403, SignatureDoesNotMatch: The request signature we calculated "
                       "does not match the signature you provided.");
    EXPECT_TRUE(store.runLog().contains(refusal)) << store.runLog().toStdString();
    EXPECT_TRUE(s3.partNumbers().isEmpty());
    ASSERT_EQ(mail.bodies().size(), 4);
    EXPECT_TRUE(mail.bodies()[3].contains("Database Upload Failed 1234 (Greenpoint)"));
    EXPECT_TRUE(mail.bodies()[3].contains(refusal.toUtf8()));

    // Neither key in any output, file the runs wrote or e-mail.
    QByteArray mails;
    for (const QByteArray& body : mail.bodies())
        mails += body;
    const QByteArray logs = store.written();
    for (const QString& secret : {test::S3Peer::secretKey(), wrong}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(store.outputs().contains(secret));
        for (const QByteArray& form : {secret.toUtf8(), secret.toUtf8().toBase64()}) {
            EXPECT_FALSE(logs.contains(form));
            EXPECT_FALSE(mails.contains(form));
        }
    }
    test::StandinEnv::stop();
}

} // namespace

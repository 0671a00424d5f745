// The upload thread against a real FTP server (pyftpdlib on loopback), with fault injection.
#include "backupcourier/moDatabaseUploadThread.h"
#include "platform/DebugOutput.h"
#include "platform/Exception.h"
#include "platform/Settings.h"

#include "PyFixture.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace orvo;
using namespace std::chrono_literals;

namespace {

// The upload name used by every test; its trailing number equals kSize, 3 × 1024 × 1024 = 3145728.
const QString kName = QStringLiteral("Store_Main_17_3145728.zip");
constexpr qint64 kSize = 3 * 1024 * 1024;

// The fixed seed 42 gives the same content on every run; fillRange writes size / 4 words, and
// every size used here is a multiple of 4 (3 MiB is 786432 words).
QByteArray randomBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Hex SHA-256 digests keep file comparisons short and readable when an expectation fails.
QByteArray sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

struct ServerOptions {
    QStringList extra;
};

// One pyftpdlib server with a temporary root and a journal of commands and data connections.
class FtpServer {
public:
    // Creates the root folder before the script starts; the script gets the root and journal paths
    // plus any extra flags such as --no-rest, --cut-after or --tls.
    explicit FtpServer(const QStringList& extra = {}) {
        QDir().mkpath(root());
        FFixture = std::make_unique<test::PyFixture>(
            QStringLiteral("ftp_server.py"),
            QStringList{QStringLiteral("--root"), root(), QStringLiteral("--journal"), journalPath()} +
                extra);
    }
    QString root() const { return FTemp.file(QStringLiteral("root")); }
    QString journalPath() const { return FTemp.file(QStringLiteral("journal.jsonl")); }
    QString file(const QString& name) const { return QDir(root()).filePath(name); }
    int port() const { return FFixture->port(); }
    bool ok() const { return FFixture->ok(); }
    QString error() const { return FFixture->error(); }

    // Reads the journal from disk on each call, one JSON object per non-blank line, so results
    // include everything the server has written so far.
    QList<QJsonObject> journal() const {
        QList<QJsonObject> entries;
        for (const QByteArray& line : test::readFile(journalPath()).split('\n'))
            if (!line.trimmed().isEmpty())
                entries << QJsonDocument::fromJson(line).object();
        return entries;
    }
    // Only entries with a cmd key are control-channel commands; data-connection entries carry a
    // data key instead.
    QStringList commands() const {
        QStringList out;
        for (const QJsonObject& e : journal())
            if (e.contains(QStringLiteral("cmd")))
                out << e.value(QStringLiteral("cmd")).toString();
        return out;
    }
    // Compares only the first word, case-insensitively, so "APPE Store_Main_17_3145728.zip" counts
    // for the verb APPE.
    int countCommands(const QString& verb) const {
        int n = 0;
        for (const QString& c : commands())
            if (c.section(QLatin1Char(' '), 0, 0).compare(verb, Qt::CaseInsensitive) == 0)
                ++n;
        return n;
    }
    // Bytes received by each upload data connection, in order.
    QList<qint64> uploads() const {
        QList<qint64> out;
        for (const QJsonObject& e : journal()) {
            const QString cmd = e.value(QStringLiteral("data")).toString();
            // Listing connections and other data entries are skipped; received is read as a JSON
            // double and then cast to bytes.
            if (cmd == u"STOR" || cmd == u"APPE")
                out << static_cast<qint64>(e.value(QStringLiteral("received")).toDouble());
        }
        return out;
    }

private:
    test::TempFolder FTemp;
    std::unique_ptr<test::PyFixture> FFixture;
};

// Everything the thread reported, recorded from the upload thread.
struct Events {
    // The callbacks run on the upload thread while the test may read from its own thread, so every
    // callback holds this mutex.
    std::mutex lock;
    QList<qint64> begins;
    QList<qint64> works;
    QStringList status;
    int afterPut = 0;
    int ends = 0;

    // Assigns the thread's callbacks, so a later hook on the same thread, such as
    // HoldInTransfer's, replaces this OnWork.
    void hook(TmoOrvoFTP& t) {
        t.OnBeginWork = [this](TWorkMode, qint64 n) {
            std::lock_guard g(lock);
            begins << n;
        };
        t.OnWork = [this](TWorkMode, qint64 n) {
            std::lock_guard g(lock);
            works << n;
        };
        t.OnEndWork = [this](TWorkMode) {
            std::lock_guard g(lock);
            ++ends;
        };
        t.OnStatus = [this](TFtpStatus, const QString& text) {
            std::lock_guard g(lock);
            status << text;
        };
        t.OnAfterPut = [this] {
            std::lock_guard g(lock);
            ++afterPut;
        };
    }
    // Takes the lock because the thread may still be appending status lines.
    int statusStartingWith(const QString& prefix) {
        std::lock_guard g(lock);
        int n = 0;
        for (const QString& s : status)
            n += s.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

class FtpUpload : public ::testing::Test {
protected:
    // Each test starts from a fresh 3 MiB file of seeded bytes in its own temp folder.
    void SetUp() override {
        FData = randomBytes(kSize);
        FLocal = FTemp.file(kName);
        test::writeFile(FLocal, FData);
    }

    // A file large enough that a transfer is certainly still running at its first progress event.
    void useLargeFile() {
        // Rewrites the same path, so FLocal stays valid for configure; 64 MiB is 16777216 words
        // for randomBytes.
        FData = randomBytes(64 * 1024 * 1024);
        test::writeFile(FLocal, FData);
    }

    // An empty folder means the upload lands in the server root, which is where server.file()
    // looks.
    void configure(TmoOrvoFTP& t, const FtpServer& server, const QString& folder = {}) {
        t.SetServer(QStringLiteral("127.0.0.1"));
        t.SetPort(server.port());
        t.SetUsername(QStringLiteral("tester"));
        t.SetPassword(QStringLiteral("secret"));
        t.SetFullFileName(FLocal);
        t.SetUploadFilename(kName);
        t.SetUploadFolder(folder);
        FEvents.hook(t);
    }

    // Runs the thread to its end; false when it did not end in time.
    bool run(TmoOrvoFTP& t) {
        // Polls Finished for up to 60 s and calls WaitFor only once the thread has ended, so a
        // hung transfer fails the test instead of blocking it.
        t.Start();
        const bool ended = test::waitUntil([&] { return t.Finished(); }, 60s);
        if (ended)
            t.WaitFor();
        return ended;
    }

    test::TempFolder FTemp;
    QByteArray FData;
    QString FLocal;
    Events FEvents;
};

// A macro rather than a function, so ASSERT_TRUE's early return leaves the test body itself and
// prints the server's error text.
#define START_SERVER(server) ASSERT_TRUE(server.ok()) << server.error().toStdString()

TEST_F(FtpUpload, FirstUploadCreatesFolderAndAppendsTheWholeFileInActiveBinaryMode) {
    FtpServer server;
    START_SERVER(server);
    TmoOrvoFTP t;
    // A newly built thread defaults to resume mode.
    EXPECT_EQ(t.UploadType(), utResume);
    configure(t, server, QStringLiteral("incoming/store17"));
    ASSERT_TRUE(run(t));

    EXPECT_TRUE(t.UploadSuccess());
    EXPECT_EQ(sha(test::readFile(QDir(server.root()).filePath(QStringLiteral("incoming/store17/") + kName))),
              sha(FData));
    const QStringList cmds = server.commands();
    // On a fresh server the expected sequence is a REST 1, an NLST of the name, binary type and
    // one APPE of the whole file.
    EXPECT_TRUE(cmds.contains(QStringLiteral("REST 1")));
    EXPECT_TRUE(cmds.contains(QStringLiteral("NLST ") + kName));
    EXPECT_EQ(server.countCommands(QStringLiteral("SIZE")), 0); // nothing listed, nothing asked
    EXPECT_TRUE(cmds.contains(QStringLiteral("TYPE I")));
    EXPECT_EQ(server.countCommands(QStringLiteral("APPE")), 1);
    EXPECT_EQ(server.countCommands(QStringLiteral("STOR")), 0);
    // No passive commands and at least one EPRT or PORT mean the data connections were opened in
    // active mode.
    EXPECT_EQ(server.countCommands(QStringLiteral("PASV")) + server.countCommands(QStringLiteral("EPSV")), 0);
    EXPECT_GE(server.countCommands(QStringLiteral("EPRT")) + server.countCommands(QStringLiteral("PORT")), 1);
    EXPECT_EQ(server.countCommands(QStringLiteral("USER")), 1); // one session for everything
    // One data connection carried all 3145728 bytes.
    EXPECT_EQ(server.uploads(), QList<qint64>{kSize});

    // Begin reports the whole file size once, and the last work count reaching kSize shows that
    // progress ended at the end of the file.
    EXPECT_EQ(FEvents.begins, QList<qint64>{kSize});
    ASSERT_FALSE(FEvents.works.isEmpty());
    EXPECT_EQ(FEvents.works.last(), kSize);
    EXPECT_EQ(FEvents.ends, 1);
    EXPECT_EQ(FEvents.afterPut, 1);
    EXPECT_EQ(FEvents.status.last(), QStringLiteral("Waiting for Database Upload Process to Terminate"));

    // A second run into the folder that now exists works as well (and finds the copy complete).
    TmoOrvoFTP again;
    configure(again, server, QStringLiteral("incoming/store17"));
    ASSERT_TRUE(run(again));
    EXPECT_TRUE(again.UploadSuccess());
    // The second thread finds the server already holding kSize bytes, so its start offset is the
    // end of the file.
    EXPECT_EQ(again.FileStartOffset(), kSize);
}

// The server's copy decides where sending starts; the final file is byte-identical either way
// (with utAppend the whole file follows what the server held).
struct ResumeCase {
    const char* name;
    qint64 serverHolds;
    bool junk; // the server's part is not a prefix of the file
    bool noRest;
    TUploadType type;
    const char* expectedVerb;
    // expectedSent is the byte count on the single data connection; expectedOffset is
    // FileStartOffset, where sending began in the local file.
    qint64 expectedSent;
    qint64 expectedOffset;
};

// Reuses FtpUpload's file and helpers, parameterised by ResumeCase.
class FtpResume : public FtpUpload, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(FtpResume, SendsOnlyWhatTheServerLacks) {
    const ResumeCase& c = GetParam();
    FtpServer server(c.noRest ? QStringList{QStringLiteral("--no-rest")} : QStringList{});
    START_SERVER(server);
    // Junk is 'x' bytes of the same length, so it matches a real prefix in size but not in
    // content.
    const QByteArray held = c.junk ? QByteArray(c.serverHolds, 'x') : FData.left(c.serverHolds);
    test::writeFile(server.file(kName), held);
    TmoOrvoFTP t;
    configure(t, server);
    t.SetUploadType(c.type);
    ASSERT_TRUE(run(t));

    EXPECT_TRUE(t.UploadSuccess());
    // With utAppend the server file must be the held bytes followed by the whole file; in every
    // other mode it must equal the local file.
    EXPECT_EQ(sha(test::readFile(server.file(kName))), sha(c.type == utAppend ? held + FData : FData));
    EXPECT_EQ(server.countCommands(QString::fromLatin1(c.expectedVerb)), 1);
    EXPECT_EQ(server.uploads(), QList<qint64>{c.expectedSent});
    EXPECT_EQ(t.FileStartOffset(), c.expectedOffset);
    EXPECT_EQ(FEvents.begins, QList<qint64>{kSize}); // counts are offsets in the whole file
    if (c.expectedSent > 0) {
        ASSERT_FALSE(FEvents.works.isEmpty());
        // The first progress count is at least the offset because counts resume from where sending
        // started, e.g. 1000000 for PartialCopy.
        EXPECT_GE(FEvents.works.first(), c.expectedOffset);
        EXPECT_EQ(FEvents.works.last(), kSize);
    }
}

// PartialCopy holds the first 1000000 bytes, so APPE sends 3145728 − 1000000 = 2145728 from offset
// 1000000. AlreadyComplete holds all 3145728 bytes, so its APPE carries 0. NoRestartSupport and
// Overwrite replace junk with a STOR of the whole file. Append adds all 3145728 bytes after 1000
// junk bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FtpResume,
    ::testing::Values(ResumeCase{"PartialCopy", 1000000, false, false, utResume, "APPE", kSize - 1000000,
                                 1000000},
                      // Without restart support the server's part is replaced, not kept.
                      ResumeCase{"NoRestartSupport", 1000000, true, true, utResume, "STOR", kSize, 0},
                      ResumeCase{"AlreadyComplete", kSize, false, false, utResume, "APPE", 0, kSize},
                      ResumeCase{"Overwrite", 1000000, true, false, utOverwrite, "STOR", kSize, 0},
                      ResumeCase{"Append", 1000, true, false, utAppend, "APPE", kSize, 0}),
    [](const ::testing::TestParamInfo<ResumeCase>& p) { return std::string(p.param.name); });

// The password never crosses the network in the clear when the server can do better.
struct TlsCase {
    const char* name;
    bool serverTls;
    // requireTls drives the client's SetRequireTLS, while serverTls starts the server with --tls
    // and --tls-required.
    bool requireTls;
    bool trustServer; // give the server's own certificate as the CA
    bool expectSuccess;
};

class FtpTls : public FtpUpload, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(FtpTls, UsesTlsWhenOfferedAndRefusesWhatItCannotTrust) {
    const TlsCase& c = GetParam();
    QString cert, key, error;
    // The self-signed certificate serves as the server's certificate and, when trustServer is set,
    // as the client's CA file.
    ASSERT_TRUE(test::makeSelfSignedCertificate(FTemp.path(), &cert, &key, &error)) << error.toStdString();
    QStringList options;
    if (c.serverTls)
        options << QStringLiteral("--tls") << QStringLiteral("--tls-required") << QStringLiteral("--cert")
                << cert << QStringLiteral("--key") << key;
    FtpServer server(options);
    START_SERVER(server);
    TmoOrvoFTP t;
    configure(t, server);
    t.SetRequireTLS(c.requireTls);
    if (c.trustServer)
        t.SetCaFile(cert);
    ASSERT_TRUE(run(t));

    EXPECT_EQ(t.UploadSuccess(), c.expectSuccess);
    int clearPasswords = 0;
    int passwords = 0;
    bool dataOverTls = false;
    for (const QJsonObject& e : server.journal()) {
        // A PASS entry logged without tls counts as a clear password; any such entry fails the
        // test, whether the upload succeeded or not.
        if (e.value(QStringLiteral("cmd")).toString().startsWith(QLatin1String("PASS"))) {
            ++passwords;
            clearPasswords += e.value(QStringLiteral("tls")).toBool() ? 0 : 1;
        }
        // Keeps the TLS state of the last APPE data connection seen.
        if (e.value(QStringLiteral("data")).toString() == u"APPE")
            dataOverTls = e.value(QStringLiteral("tls")).toBool();
    }
    EXPECT_EQ(clearPasswords, 0);
    // The failing cases must stop before sending PASS at all: either the certificate is untrusted
    // or TLS is required against a plain server.
    EXPECT_EQ(passwords, c.expectSuccess ? 1 : 0);
    // None of these cases may report logging in, not even the TLS ones that succeed.
    EXPECT_EQ(FEvents.statusStartingWith(QStringLiteral("Warning: logged in to")), 0);
    if (c.expectSuccess) {
        EXPECT_TRUE(dataOverTls);
        EXPECT_EQ(sha(test::readFile(server.file(kName))), sha(FData));
    }
}

// The first two succeed over TLS. UntrustedCertificate has a TLS server but no CA file.
// RequiredButPlainServer has a client that requires TLS facing a server without it.
INSTANTIATE_TEST_SUITE_P(Cases, FtpTls,
                         ::testing::Values(TlsCase{"OfferedAndTrusted", true, false, true, true},
                                           TlsCase{"RequiredAndTrusted", true, true, true, true},
                                           TlsCase{"UntrustedCertificate", true, false, false, false},
                                           TlsCase{"RequiredButPlainServer", false, true, true, false}),
                         [](const ::testing::TestParamInfo<TlsCase>& p) {
                             return std::string(p.param.name);
                         });

// The server cuts the first two data connections after 1 MiB each, so the file is finished by a
// third APPE on a third login.
TEST_F(FtpUpload, ConnectionCutMidTransferRetriesFromTheServersSizeOnFreshConnections) {
    FtpServer server({QStringLiteral("--cut-after"), QString::number(1024 * 1024),
                      QStringLiteral("--cut-times"), QStringLiteral("2")});
    START_SERVER(server);
    TmoOrvoFTP t;
    configure(t, server);
    ASSERT_TRUE(run(t));

    EXPECT_TRUE(t.UploadSuccess());
    EXPECT_EQ(sha(test::readFile(server.file(kName))), sha(FData));
    const QList<qint64> sent = server.uploads();
    ASSERT_EQ(sent.size(), 3);
    // Nothing was sent twice: the pieces add up to the file exactly.
    EXPECT_EQ(sent[0] + sent[1] + sent[2], kSize);
    EXPECT_EQ(server.countCommands(QStringLiteral("USER")), 3);
    EXPECT_EQ(server.countCommands(QStringLiteral("APPE")), 3);
    // Only the two cut attempts produce an "APPE name" status line; the completing attempt does
    // not.
    EXPECT_EQ(FEvents.statusStartingWith(QStringLiteral("APPE ") + kName), 2);
    // The last attempt starts where the first two left the server, at the sum of their received
    // bytes.
    EXPECT_EQ(t.FileStartOffset(), sent[0] + sent[1]);
    // Each cut names the transfer's own result: libcurl's code and the bytes sent of the file.
    for (const QString& line : FEvents.status)
        if (line.startsWith(QStringLiteral("APPE ") + kName)) {
            EXPECT_TRUE(line.contains(QStringLiteral("(libcurl "))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral(" bytes"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("inet_ntop"))) << line.toStdString();
        }
    // Every login to this plain server warns once that the password travelled in clear.
    EXPECT_EQ(FEvents.statusStartingWith(QStringLiteral("Warning: logged in to 127.0.0.1 without TLS")), 3);
}

// After one cut the retry must continue after the 1000 earlier bytes plus what the first attempt
// delivered, so the final file is exactly earlier followed by FData, with no gap or repeat.
TEST_F(FtpUpload, AppendRetriesContinueAfterWhatThisRunAdded) {
    FtpServer server({QStringLiteral("--cut-after"), QString::number(1024 * 1024),
                      QStringLiteral("--cut-times"), QStringLiteral("1")});
    START_SERVER(server);
    const QByteArray earlier(1000, 'e');
    test::writeFile(server.file(kName), earlier);
    TmoOrvoFTP t;
    configure(t, server);
    t.SetUploadType(utAppend);
    ASSERT_TRUE(run(t));
    EXPECT_TRUE(t.UploadSuccess());
    EXPECT_EQ(server.uploads().size(), 2);
    EXPECT_EQ(sha(test::readFile(server.file(kName))), sha(earlier + FData));
}

// --cut-after 0 with 1000 cuts makes every attempt fail, so exactly ten attempts, each with its
// own login and status line, mark where retrying stops.
TEST_F(FtpUpload, TenFailedAttemptsGiveTenStatusLinesAndNoSuccess) {
    FtpServer server({QStringLiteral("--cut-after"), QStringLiteral("0"), QStringLiteral("--cut-times"),
                      QStringLiteral("1000")});
    START_SERVER(server);
    TmoOrvoFTP t;
    configure(t, server);
    ASSERT_TRUE(run(t));

    EXPECT_FALSE(t.UploadSuccess());
    EXPECT_EQ(server.countCommands(QStringLiteral("APPE")), 10);
    EXPECT_EQ(server.countCommands(QStringLiteral("USER")), 10);
    EXPECT_EQ(FEvents.statusStartingWith(QStringLiteral("APPE ") + kName), 10);
    // afterPut stays 0 when no attempt completes.
    EXPECT_EQ(FEvents.afterPut, 0);
}

TEST_F(FtpUpload, MissingLocalFileEndsBeforeConnecting) {
    FtpServer server;
    START_SERVER(server);
    debugoutput::Capture capture;
    // A missing file, an empty path and a folder path are each rejected before any login.
    for (const QString& path : {FTemp.file(QStringLiteral("gone.zip")), QString(), FTemp.path()}) {
        TmoOrvoFTP t;
        configure(t, server);
        t.SetFullFileName(path);
        // The throwing OnTerminate shows that an exception from the end notification is caught and
        // logged, and that run() still sees the thread finish.
        t.OnTerminate = [](TThread*) { throw Exception(QStringLiteral("owner failed")); };
        ASSERT_TRUE(run(t));
        EXPECT_FALSE(t.UploadSuccess());
        EXPECT_EQ(FEvents.statusStartingWith(QStringLiteral("[TmoOrvoFTP.Execute] Error: The upload file")),
                  1);
        // Cleared between paths so each path's count starts at zero; the thread has already ended
        // here.
        FEvents.status.clear();
    }
    EXPECT_EQ(server.countCommands(QStringLiteral("USER")), 0);
    // A failing end notification is written to the debugger output and goes no further.
    EXPECT_EQ(capture.count(QStringLiteral("[TmoOrvoFTP.DoTerminate] Error: owner failed")), 3);
}

// A wrong password ends after a single USER, and the password text never reaches the debug output.
TEST_F(FtpUpload, LoginFailureIsNotRetried) {
    FtpServer server;
    START_SERVER(server);
    TmoOrvoFTP t;
    configure(t, server);
    t.SetPassword(QStringLiteral("wrong"));
    debugoutput::Capture capture;
    ASSERT_TRUE(run(t));
    EXPECT_FALSE(t.UploadSuccess());
    EXPECT_EQ(server.countCommands(QStringLiteral("USER")), 1);
    EXPECT_EQ(FEvents.statusStartingWith(QStringLiteral("[TmoOrvoFTP.Execute] Error: Connect")), 1);
    EXPECT_EQ(capture.count(QStringLiteral("wrong")), 0);
}

// Settings come through overrides; with FTP/Password unset, loading fails and the error names that
// key.
TEST_F(FtpUpload, ServerSettingsComeFromTheBuildSettings) {
    TmoOrvoFTP t;
    QString error;
    settings::setOverride(QStringLiteral("FTP/Server"), QStringLiteral("ftp.example.com"));
    settings::setOverride(QStringLiteral("FTP/Username"), QStringLiteral("courier1"));
    EXPECT_FALSE(t.LoadServerSettings(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("FTP/Password"))) << error.toStdString();
    settings::setOverride(QStringLiteral("FTP/Password"), QStringLiteral("pa55word9"));
    settings::setOverride(QStringLiteral("FTP/Port"), QStringLiteral("2121"));
    settings::setOverride(QStringLiteral("FTP/RequireTLS"), QStringLiteral("true"));
    settings::setOverride(QStringLiteral("FTP/Folder"), QStringLiteral("in"));
    EXPECT_TRUE(t.LoadServerSettings(&error));
    EXPECT_EQ(t.Server(), QStringLiteral("ftp.example.com"));
    EXPECT_EQ(t.Username(), QStringLiteral("courier1"));
    EXPECT_EQ(t.Port(), 2121);
    EXPECT_TRUE(t.RequireTLS());
    EXPECT_EQ(t.UploadFolder(), QStringLiteral("in"));
    // The display form of the password shows only that it is set.
    EXPECT_EQ(settings::display(QStringLiteral("FTP/Password")), QStringLiteral("(set)"));
    // Clears the overrides so that later tests see the normal settings.
    settings::clearOverrides();
}

TEST_F(FtpUpload, HostileUploadNameIsRefused) {
    FtpServer server;
    START_SERVER(server);
    // A name that climbs out of the folder and a name whose CR LF would inject a DELE command must
    // both fail without touching the server's files.
    for (const QString& name : {QStringLiteral("../escape.zip"), QStringLiteral("a\r\nDELE x.zip")}) {
        TmoOrvoFTP t;
        configure(t, server);
        t.SetUploadFilename(name);
        ASSERT_TRUE(run(t));
        EXPECT_FALSE(t.UploadSuccess());
    }
    EXPECT_EQ(server.countCommands(QStringLiteral("DELE")), 0);
    EXPECT_FALSE(QFile::exists(QDir(server.root()).filePath(QStringLiteral("../escape.zip"))));
}

// Holds the upload thread inside its first progress event until the test has acted, so that
// Abort and destruction hit a transfer that is certainly running.
struct HoldInTransfer {
    // Set once by exchange, so only the first non-zero progress event blocks.
    std::atomic<bool> inside{false};
    void hook(TmoOrvoFTP& t) {
        // Blocks the upload thread for up to 20 s until AbortFlag is set, keeping the transfer
        // open while the test aborts or destroys the thread; this replaces the Events OnWork hook.
        t.OnWork = [this, &t](TWorkMode, qint64 n) {
            if (n > 0 && !inside.exchange(true))
                test::waitUntil([&] { return t.AbortFlag(); }, 20s);
        };
    }
};

TEST_F(FtpUpload, AbortDuringATransferStopsWithoutFurtherAttempts) {
    FtpServer server;
    START_SERVER(server);
    useLargeFile();
    TmoOrvoFTP t;
    configure(t, server);
    HoldInTransfer hold;
    hold.hook(t);
    t.Start();
    // Waits until the thread is inside a transfer, so Abort lands mid-transfer.
    ASSERT_TRUE(test::waitUntil([&] { return hold.inside.load(); }, 30s));
    t.Abort();
    ASSERT_TRUE(test::waitUntil([&] { return t.Finished(); }, 30s));
    t.WaitFor();

    EXPECT_FALSE(t.UploadSuccess());
    // One APPE and a server file shorter than the local one show that the abort stopped this
    // transfer and started no retry.
    EXPECT_EQ(server.countCommands(QStringLiteral("APPE")), 1);
    EXPECT_LT(QFileInfo(server.file(kName)).size(), FData.size());
    EXPECT_EQ(FEvents.statusStartingWith(QStringLiteral("Transfer aborted.")), 1);
}

TEST_F(FtpUpload, DestroyingARunningThreadAbortsWaitsAndThenFreesTheClient) {
    FtpServer server;
    START_SERVER(server);
    useLargeFile();
    debugoutput::Capture capture;
    {
        auto t = std::make_unique<TmoOrvoFTP>();
        configure(*t, server);
        HoldInTransfer hold;
        hold.hook(*t);
        t->Start();
        ASSERT_TRUE(test::waitUntil([&] { return hold.inside.load(); }, 30s));
        // Destroying the running object must log aborting, disconnecting and freeing the client,
        // in that order.
        t.reset();
    }
    QStringList order;
    for (const QString& line : capture.lines())
        for (const char* mark : {"Aborting FTP", "Disconnecting FTP", "Freeing FTP"})
            if (line.endsWith(QLatin1String(mark)))
                order << QLatin1String(mark);
    EXPECT_EQ(order, (QStringList{QStringLiteral("Aborting FTP"), QStringLiteral("Disconnecting FTP"),
                                  QStringLiteral("Freeing FTP")}));
    EXPECT_EQ(server.countCommands(QStringLiteral("APPE")), 1);

    // A thread that never ran is simply freed.
    capture.clear();
    { TmoOrvoFTP never; }
    EXPECT_EQ(capture.count(QStringLiteral("Aborting FTP")), 0);
    EXPECT_EQ(capture.count(QStringLiteral("Freeing FTP")), 1);
}

} // namespace

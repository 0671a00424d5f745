// The README's main job end to end, as a user runs it: the demo script starts the stand-in server,
// the FTP server and the e-mail service, runs the scheduled program with purging and stops
// everything. The files it keeps are checked here with tools independent of the program.
#include "PyFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace orvo;

namespace {

struct DemoRun {
    int exitCode = -1;
    QString output;
};

DemoRun runDemo(const QProcessEnvironment& AEnvironment) {
    QProcess p;
    p.setProcessEnvironment(AEnvironment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral(ORVO_SOURCE_DIR "/tools/demo/backupcourier-demo.sh"),
                                     QStringLiteral(ORVO_BUILD_DIR)});
    DemoRun run;
    if (!p.waitForFinished(180000))
        p.kill();
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = QString::fromUtf8(p.readAll());
    return run;
}

QProcessEnvironment demoEnvironment(const QString& ATempFolder) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("TMPDIR"), ATempFolder);
    e.insert(QStringLiteral("ORVO_DEMO_ROWS"), QStringLiteral("1500"));
    return e;
}

// The ports the demo reported for its services, none of which may still answer.
QSet<quint16> reportedPorts(const QString& AOutput) {
    QSet<quint16> ports;
    static const QRegularExpression re(QStringLiteral("127\\.0\\.0\\.1:(\\d+)"));
    for (auto it = re.globalMatch(AOutput); it.hasNext();)
        ports << it.next().captured(1).toUShort();
    return ports;
}

bool answers(quint16 APort) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), APort);
    return socket.waitForConnected(1000);
}

QString runTool(const QString& AProgram, const QStringList& AArguments, int* AExitCode) {
    QProcess p;
    p.start(AProgram, AArguments);
    p.waitForFinished(60000);
    *AExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(DemoTest, ScheduledRunWithPurgeUploadsTheArchiveAndReports) {
    test::TempFolder temp, kept;
    QProcessEnvironment e = demoEnvironment(temp.path());
    e.insert(QStringLiteral("ORVO_DEMO_KEEP"), kept.path());
    const DemoRun run = runDemo(e);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // One archive on the server, the local one byte for byte, holding the purged copy's backup.
    const QDir uploads(kept.file(QStringLiteral("ftproot/uploads")));
    const QStringList archives = uploads.entryList(QDir::Files);
    ASSERT_EQ(archives.size(), 1) << run.output.toStdString();
    const QString archive = uploads.filePath(archives.first());
    EXPECT_TRUE(archives.first().startsWith(QStringLiteral("Medlow Pizza_Greenpoint_1234_")));
    const QByteArray uploaded = test::readFile(archive);
    EXPECT_FALSE(uploaded.isEmpty());
    EXPECT_EQ(uploaded, test::readFile(kept.file(QStringLiteral("work/") + archives.first())));
    int status = -1;
    EXPECT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}, &status),
              QStringLiteral("kxSQL_Temp.bak\n"));
    EXPECT_EQ(status, 0);
    runTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}, &status);
    EXPECT_EQ(status, 0);

    // The uploaded backup, restored by the demo with FreeTDS's tsql, holds no invoice older than the
    // purge date, while the store's database keeps them all.
    static const QRegularExpression counts(
        QStringLiteral("kxSQL \\(the store\\)\\t(\\d+)\\t\\S+\nuploaded backup\\t(\\d+)\\t(\\S+)\n(?:.*\n)*"
                       "purge date: (\\S+)"));
    const QRegularExpressionMatch m = counts.match(run.output);
    ASSERT_TRUE(m.hasMatch()) << run.output.toStdString();
    EXPECT_EQ(m.captured(1).toInt(), 1500);
    EXPECT_GT(m.captured(2).toInt(), 0);
    EXPECT_LT(m.captured(2).toInt(), 1500);
    EXPECT_GE(m.captured(3), m.captured(4));

    const QString log =
        QString::fromLatin1(test::readFile(kept.file(QStringLiteral("app/DataUploader.log"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Data Purge Complete"))) << log.toStdString();
    EXPECT_FALSE(QFile::exists(kept.file(QStringLiteral("app/LastDBUploadSettings.xml"))));

    // The one e-mail, read back by Python's own multipart parser.
    QString error;
    const QByteArray parsed = test::runPython({test::fixtureScript(QStringLiteral("parse_multipart.py")),
                                               kept.file(QStringLiteral("mail/request-1.json")),
                                               kept.file(QStringLiteral("mail/request-1.body"))},
                                              &error);
    ASSERT_FALSE(parsed.isEmpty()) << error.toStdString();
    EXPECT_FALSE(QFile::exists(kept.file(QStringLiteral("mail/request-2.body"))));
    QMap<QString, QStringList> fields;
    for (const QJsonValue part : QJsonDocument::fromJson(parsed).array().at(0)["parts"].toArray())
        fields[part["name"].toString()]
            << QString::fromUtf8(QByteArray::fromBase64(part["data"].toString().toLatin1()));
    EXPECT_EQ(fields[QStringLiteral("subject")],
              QStringList{QStringLiteral("Database Upload Success 1234 (Greenpoint)")});
    EXPECT_EQ(fields[QStringLiteral("to[]")],
              (QStringList{QStringLiteral("support@orvo.example"), QStringLiteral("it@greenpoint.example")}));
    ASSERT_EQ(fields[QStringLiteral("text")].size(), 1);
    EXPECT_TRUE(fields[QStringLiteral("text")].first().contains(QStringLiteral("File: ") + archives.first()));

    // Every service the demo started is gone, and no secret of the run reached its report.
    const QSet<quint16> ports = reportedPorts(run.output);
    EXPECT_EQ(ports.size(), 3) << run.output.toStdString();
    for (const quint16 port : ports)
        EXPECT_FALSE(answers(port)) << port;
    const QString ini = QString::fromUtf8(test::readFile(kept.file(QStringLiteral("tools.ini"))));
    static const QRegularExpression secretLine(QStringLiteral("^(Password|ApiKey|QVTCipherKey)=(.+)$"),
                                               QRegularExpression::MultilineOption);
    int secrets = 0;
    for (auto it = secretLine.globalMatch(ini); it.hasNext(); ++secrets)
        EXPECT_FALSE(run.output.contains(it.next().captured(2)));
    EXPECT_EQ(secrets, 4); // the cipher key, the server login, the FTP and the e-mail service accounts
}

// The encrypted, verified run: the demo shows 7-Zip's listing of the uploaded archive (AES-256),
// and the password of the run, kept only in its settings file, opens it in libarchive too.
TEST(DemoTest, EncryptedVerifiedRun) {
    test::TempFolder temp, kept;
    QProcessEnvironment e = demoEnvironment(temp.path());
    e.insert(QStringLiteral("ORVO_DEMO_KEEP"), kept.path());
    e.insert(QStringLiteral("ORVO_DEMO_ENCRYPT"), QStringLiteral("1"));
    const DemoRun run = runDemo(e);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* line : {"The archive will be encrypted with AES-256", "Verifying the backup ",
                             "kxSQL_Temp.bak is valid", "Path = kxSQL_Temp.bak", "Method = AES-256 Deflate",
                             "Everything is Ok", "a wrong password is refused"})
        EXPECT_TRUE(run.output.contains(QLatin1String(line))) << line << "\n" << run.output.toStdString();

    static const QRegularExpression passwordLine(QStringLiteral("^ArchivePassword=(.+)$"),
                                                 QRegularExpression::MultilineOption);
    const QRegularExpressionMatch password =
        passwordLine.match(QString::fromUtf8(test::readFile(kept.file(QStringLiteral("tools.ini")))));
    ASSERT_TRUE(password.hasMatch());
    EXPECT_FALSE(run.output.contains(password.captured(1)));
    const QStringList archives = QDir(kept.file(QStringLiteral("ftproot/uploads"))).entryList(QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    int status = -1;
    const QString head =
        runTool(QStringLiteral("bsdtar"),
                {QStringLiteral("--passphrase"), password.captured(1), QStringLiteral("-xOf"),
                 kept.file(QStringLiteral("ftproot/uploads/") + archives.first())},
                &status)
            .left(20);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(head, QStringLiteral("SQLSTANDIN-BACKUP 1\n")); // the stand-in's backup file
}

TEST(DemoTest, LeavesNothingBehind) {
    test::TempFolder temp;
    const DemoRun run = runDemo(demoEnvironment(temp.path()));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Archive:  "))) << run.output.toStdString();
    EXPECT_TRUE(QDir(temp.path()).isEmpty()) << QDir(temp.path()).entryList().join(u' ').toStdString();
}

} // namespace

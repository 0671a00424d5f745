#include "S3Peer.h"

#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

namespace orvo::test {

S3Peer::S3Peer() {
    const QString modules = QStringLiteral(ORVO_S3PEER_DIR "/node_modules/s3rver");
    if (!QFileInfo::exists(modules)) {
        FError = QStringLiteral("%1 is missing: ./run setup installs it").arg(modules);
        return;
    }
    if (!makeSelfSignedCertificate(FTemp.path(), &FCert, &FKey, &FError))
        return;
    FServer = std::make_unique<PyFixture>(
        QStringLiteral("s3_proxy.py"),
        QStringList{QStringLiteral("--peer-dir"), QStringLiteral(ORVO_S3PEER_DIR), QStringLiteral("--data"),
                    FTemp.file(QStringLiteral("data")), QStringLiteral("--control"),
                    FTemp.file(QStringLiteral("control")), QStringLiteral("--cert"), FCert,
                    QStringLiteral("--key"), FKey, QStringLiteral("--access-key"), accessKey(),
                    QStringLiteral("--secret-key"), secretKey(), QStringLiteral("--region"), region(),
                    QStringLiteral("--bucket"), bucket()});
}

QString S3Peer::endpoint() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(FServer ? FServer->port() : 0);
}

QString S3Peer::settingsLines(const QString& ASecretKey) const {
    return QStringLiteral("[S3]\nEndpoint=%1\nRegion=%2\nBucket=%3\nAccessKey=%4\nSecretKey=%5\nCaFile=%6\n"
                          "PartSizeMiB=5\n")
        .arg(endpoint(), region(), bucket(), accessKey(), ASecretKey, FCert);
}

void S3Peer::cutAfterParts(int ANumber) const {
    const QString file = FTemp.file(QStringLiteral("control/cut"));
    if (ANumber < 0)
        QFile::remove(file);
    else
        writeFile(file, QByteArray::number(ANumber));
}

QList<QJsonObject> S3Peer::journal() const {
    QList<QJsonObject> entries;
    for (const QByteArray& line : readFile(FTemp.file(QStringLiteral("control/journal.jsonl"))).split('\n'))
        if (!line.isEmpty())
            entries << QJsonDocument::fromJson(line).object();
    return entries;
}

void S3Peer::clearJournal() const {
    QFile::remove(FTemp.file(QStringLiteral("control/journal.jsonl")));
}

QList<int> S3Peer::partNumbers() const {
    QList<int> numbers;
    for (const QJsonObject& entry : journal())
        if (entry.contains(QLatin1String("part")))
            numbers << entry.value(QLatin1String("part")).toInt();
    return numbers;
}

QByteArray S3Peer::fetch(const QString& AKey, long* AStatus) const {
    const QString target = FTemp.file(QStringLiteral("fetched"));
    QFile::remove(target);
    const ToolRun run = runTool(
        QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("--cacert"), FCert, QStringLiteral("--aws-sigv4"),
         QStringLiteral("aws:amz:%1:s3").arg(region()), QStringLiteral("--user"),
         accessKey() + u':' + secretKey(), QStringLiteral("-H"),
         // SHA-256 of the empty body
         QStringLiteral(
             "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
         QStringLiteral("-o"), target, QStringLiteral("-w"), QStringLiteral("%{http_code}"),
         endpoint() + u'/' + bucket() + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(AKey, "/"))});
    *AStatus = run.out.trimmed().toLong();
    return *AStatus == 200 ? readFile(target) : QByteArray();
}

} // namespace orvo::test

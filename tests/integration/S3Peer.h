#pragma once
// The object storage peer of the upload tests: s3rver (installed by ./run setup) behind
// fixtures/s3_proxy.py, an HTTPS front on a free loopback port with its own certificate that checks
// every request's Signature Version 4 against one account, journals the part requests and can cut
// them off after a number of parts. Stopped when the object dies.
#include "PyFixture.h"
#include "TestSupport.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>

namespace orvo::test {

class S3Peer {
public:
    S3Peer();

    bool ok() const { return FServer && FServer->ok(); }
    QString error() const { return FServer ? FServer->error() : FError; }
    QString endpoint() const;
    QString certificateFile() const { return FCert; }
    static QString accessKey() { return QStringLiteral("AKORVOTEST0001"); }
    static QString secretKey() { return QStringLiteral("kq7Ws+ZtR9/hD2fLx0pVbN4eTyUc1aGoMiJsE3Xw"); }
    static QString region() { return QStringLiteral("eu-central-1"); }
    static QString bucket() { return QStringLiteral("orvo-backups"); }
    // The [S3] lines of a tools file for this peer.
    QString settingsLines(const QString& ASecretKey = secretKey()) const;

    // Part requests after the first N are cut off; -1: none are.
    void cutAfterParts(int ANumber) const;
    // Every request since the start (or the last clearJournal), in order of arrival.
    QList<QJsonObject> journal() const;
    void clearJournal() const;
    // Part requests journalled (cut ones included) and their part numbers.
    QList<int> partNumbers() const;

    // The object's bytes as curl fetches them with its own signing, and the HTTP status.
    QByteArray fetch(const QString& AKey, long* AStatus) const;

private:
    TempFolder FTemp;
    QString FCert, FKey, FError;
    std::unique_ptr<PyFixture> FServer;
};

} // namespace orvo::test

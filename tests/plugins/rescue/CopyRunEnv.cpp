#include "CopyRunEnv.h"

#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace orvo::test {

void CopyRunEnv::SetUp() {
    RescueEnv::SetUp();
    freshOrvoDatabase();
}

void CopyRunEnv::TearDown() {
    orvo::settings::clearOverrides();
    RescueEnv::TearDown();
}

QString CopyRunEnv::blankArchive(const QString& AArchive, const QStringList& AOptions) {
    const QString dir = blankFiles(QStringLiteral("kxSQLBlank"));
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("7zz"), QStringList{QStringLiteral("a"), QStringLiteral("-bd")}
                                       << AOptions
                                       << QStringList{AArchive, QStringLiteral("kxSQLBlank.mdf"),
                                                      QStringLiteral("kxSQLBlank_log.ldf")});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAll().toStdString();
    return AArchive;
}

QStringList CopyRunEnv::rowCounts(const QString& ADatabase) {
    QStringList counts;
    for (const auto& row :
         admin()->exec(QStringLiteral("SELECT name FROM [%1].sys.tables ORDER BY name").arg(ADatabase)).rows)
        counts << QStringLiteral("%1=%2").arg(
            row[0].toString(),
            QString::number(scalar(
                QStringLiteral("SELECT COUNT(*) FROM [%1].[dbo].[%2]").arg(ADatabase, row[0].toString()))));
    return counts;
}

QStringList CopyRunEnv::tableDigests(const QString& ADatabase) {
    QStringList digests;
    auto db = admin();
    for (const auto& table :
         db->exec(QStringLiteral("SELECT name FROM [%1].sys.tables ORDER BY name").arg(ADatabase)).rows) {
        const OdbcResult rows =
            db->exec(QStringLiteral("SELECT * FROM [%1].[dbo].[%2]").arg(ADatabase, table[0].toString()));
        EXPECT_TRUE(rows.ok) << table[0].toString().toStdString();
        // The transcript's "row: a | b | NULL" lines: every value of every row, nulls told apart.
        QStringList lines = rows.transcript.filter(QRegularExpression(QStringLiteral("^row: ")));
        EXPECT_EQ(lines.size(), qsizetype(rows.rows.size())) << table[0].toString().toStdString();
        lines.sort(); // the digest does not depend on the order the server returns the rows in
        digests << QStringLiteral("%1=%2 %3")
                       .arg(table[0].toString())
                       .arg(rows.rows.size())
                       .arg(QString::fromLatin1(
                           QCryptographicHash::hash(lines.join(u'\n').toUtf8(), QCryptographicHash::Sha256)
                               .toHex()));
    }
    return digests;
}

void CopyRunEnv::useFtpServer(int APort) {
    orvo::settings::setOverride(QStringLiteral("Rescue/FtpServer"), QStringLiteral("127.0.0.1"));
    orvo::settings::setOverride(QStringLiteral("Rescue/FtpPort"), QString::number(APort));
    orvo::settings::setOverride(QStringLiteral("Rescue/FtpUsername"), QStringLiteral("tester"));
    orvo::settings::setOverride(QStringLiteral("Rescue/FtpPassword"), QStringLiteral("secret"));
}

} // namespace orvo::test

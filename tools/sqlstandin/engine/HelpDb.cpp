// sp_helpdb [@dbname]: every database (or one) with its size, owner, creation date, options and
// compatibility level; for one database also its files, as sys.master_files describes them.
#include "engine/HelpDb.h"
#include "Session.h"
#include "SqlError.h"
#include "engine/CatalogProcSupport.h"

#include <QDateTime>

namespace sqlstandin {

namespace {

const char* const Sysname = "nvarchar(128)";
constexpr qint64 LogMaxPages = 268435456; // 2 TB, a log file's limit
constexpr qint64 GrowthPages = 8192;      // 64 MB

QString kb(qint64 pages) {
    return QStringLiteral("%1 KB").arg(pages * 8);
}

// "     16.00 MB": the files' size as str(n, 10, 2) + ' MB'.
QString megabytes(qint64 pages) {
    return QStringLiteral("%1 MB").arg(double(pages) * 8.0 / 1024.0, 10, 'f', 2);
}

// "Dec  7 2026": the creation date in CONVERT's default style, date part only.
QString createdText(const QString& createDate) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime d = QDateTime::fromString(createDate.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!d.isValid())
        return {};
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(months[d.date().month() - 1]))
        .arg(d.date().day(), 2)
        .arg(d.date().year());
}

QString statusText(const DatabaseInfo& d) {
    QStringList parts = {QStringLiteral("Status=") + d.state,
                         QStringLiteral("Updateability=READ_WRITE"),
                         QStringLiteral("UserAccess=") + d.userAccess,
                         QStringLiteral("Recovery=") + d.recoveryModel,
                         QStringLiteral("Version=904"),
                         QStringLiteral("Collation=SQL_Latin1_General_CP1_CI_AS"),
                         QStringLiteral("SQLSortOrder=52")};
    if (d.autoClose)
        parts << QStringLiteral("IsAutoClose");
    if (d.autoShrink)
        parts << QStringLiteral("IsAutoShrink");
    if (d.pageVerify == u"TORN_PAGE_DETECTION")
        parts << QStringLiteral("IsTornPageDetectionEnabled");
    return parts.join(QStringLiteral(", "));
}

int spHelpDb(ProcCall& call) {
    const QString name = catalogproc::text(call, 0);
    std::vector<DatabaseInfo> databases;
    if (name.isNull()) {
        databases = call.session.catalog().all();
    } else if (auto d = call.session.catalog().find(name)) {
        databases.push_back(*d);
    } else {
        throw SqlError(
            15010, 16,
            QStringLiteral("The database '%1' does not exist. Supply a valid database name. To see "
                           "available databases, use sys.databases.")
                .arg(name));
    }
    ResultSet list = resultWithColumns({{"name", Sysname},
                                        {"db_size", "nvarchar(13)"},
                                        {"owner", Sysname},
                                        {"dbid", "smallint"},
                                        {"created", "nvarchar(11)"},
                                        {"status", "nvarchar(600)"},
                                        {"compatibility_level", "tinyint"}});
    for (const DatabaseInfo& d : databases)
        list.rows.push_back({d.name, megabytes(pagesOf(d.dataPath) + pagesOf(d.logPath)), d.owner, d.id,
                             createdText(d.createDate), statusText(d), d.compatibilityLevel});
    catalogproc::sortRows(list.rows, {0});
    catalogproc::sendResult(call, list);
    if (name.isNull())
        return 0;
    const DatabaseInfo& d = databases.front();
    ResultSet files = resultWithColumns({{"name", "nchar(128)"},
                                         {"fileid", "smallint"},
                                         {"filename", "nchar(260)"},
                                         {"filegroup", "nvarchar(128)"},
                                         {"size", "nvarchar(18)"},
                                         {"maxsize", "nvarchar(18)"},
                                         {"growth", "nvarchar(18)"},
                                         {"usage", "varchar(9)"}});
    files.rows.push_back({d.logicalData, 1, d.dataPath, QStringLiteral("PRIMARY"), kb(pagesOf(d.dataPath)),
                          QStringLiteral("Unlimited"), kb(GrowthPages), QStringLiteral("data only")});
    files.rows.push_back({d.logicalLog, 2, d.logPath, QVariant(), kb(pagesOf(d.logPath)), kb(LogMaxPages),
                          kb(GrowthPages), QStringLiteral("log only")});
    catalogproc::sendResult(call, files);
    return 0;
}

} // namespace

void registerHelpDb() {
    registerSystemProcedure(
        {QStringLiteral("sp_helpdb"), {catalogproc::optional("@dbname", catalogproc::sysname())}, spHelpDb});
}

} // namespace sqlstandin

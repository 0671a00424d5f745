// DBCC DBINFO WITH TABLERESULTS: the database's boot page as SQL Server lists it, with the fields
// that support staff read (dbi_dbccLastKnownGood above all: the end of the last DBCC CHECKDB that
// found no errors, "1900-01-01 00:00:00.000" when there was none).
#include "AdminStatements.h"
#include "ServerConfig.h"
#include "StatementCursor.h"
#include "Statements.h"

#include <QDateTime>

namespace sqlstandin {

namespace {

const QString NeverDate = QStringLiteral("1900-01-01 00:00:00.000");

QString dateOrNever(const QString& text) {
    return text.isEmpty() ? NeverDate : text;
}

} // namespace

void dbccDbInfo(Session& s, StatementCursor& c, int line) {
    QString name = s.database();
    if (c.accept("(")) {
        if (!c.isOp(")")) {
            if (c.peek().kind == SqlToken::Number) {
                const auto byId = s.catalog().findById(c.value().toInt());
                name = byId ? byId->name : QString();
            } else {
                name = c.name();
            }
        }
        c.expect(")");
    }
    const DbccWithOptions options = readDbccWithOptions(c);
    const bool tableResults = options.tableResults, noInfo = options.noInfo;
    const DatabaseInfo db = dbccDatabase(s, name);
    // Without TABLERESULTS SQL Server prints the page to the error log unless trace flag 3604 is on.
    if (!tableResults)
        throw err::notSupported(QStringLiteral("DBCC DBINFO without WITH TABLERESULTS"));
    ResultSet rs = resultWithColumns({{"ParentObject", "varchar(255)"},
                                      {"Object", "varchar(255)"},
                                      {"Field", "varchar(255)"},
                                      {"VALUE", "varchar(255)"}});
    const QString parent = QStringLiteral("DBINFO STRUCTURE:");
    const QString object = QStringLiteral("DBINFO @0x%1").arg(0x7F3A1C0E0000LL + db.id * 0x1000, 0, 16);
    const QString version = QString::number(904);
    const std::pair<const char*, QString> fields[] = {
        {"dbi_version", version},
        {"dbi_createVersion", version},
        {"dbi_SEVersion", QStringLiteral("0")},
        {"dbi_dvSplitPoint", QStringLiteral("0:0:0 (0x00000000:00000000:0000)")},
        {"dbi_dbbackupLSN", QStringLiteral("0:0:0 (0x00000000:00000000:0000)")},
        {"dbi_LastLogBackupTime", NeverDate},
        {"dbi_crdate", db.createDate},
        {"dbi_dbname", db.name},
        {"dbi_dbid", QString::number(db.id)},
        {"dbi_cmptlevel", QString::number(db.compatibilityLevel)},
        {"dbi_collation", QStringLiteral("872468488")},
        {"dbi_dbccFlags", QStringLiteral("2")},
        {"dbi_dbccLastKnownGood", dateOrNever(db.lastKnownGood)},
    };
    for (const auto& [field, value] : fields)
        rs.rows.push_back({parent, object, QString::fromLatin1(field), value});
    sendDbccTable(s, rs, noInfo, line);
}

DbccWithOptions readDbccWithOptions(StatementCursor& c) {
    DbccWithOptions options;
    if (c.accept("with"))
        do {
            if (c.accept("tableresults"))
                options.tableResults = true;
            else if (c.accept("no_infomsgs"))
                options.noInfo = true;
            else
                throw c.syntaxError();
        } while (c.accept(","));
    if (!c.atEnd())
        throw c.syntaxError();
    return options;
}

DatabaseInfo dbccDatabase(Session& s, const QString& name) {
    const auto db = s.catalog().find(name);
    if (!db)
        throw SqlError(
            2520, 16,
            QStringLiteral("Could not find database '%1'. The database either does not exist, or was "
                           "dropped before a statement tried to use it. Verify if the database "
                           "exists by querying the sys.databases catalog view.")
                .arg(name));
    return *db;
}

void sendDbccTable(Session& s, const ResultSet& rs, bool noInfo, int line) {
    s.output()->resultSet(rs);
    // Under SET NOCOUNT ON the count is not sent (INSERT ... EXEC of it included).
    s.output()->statementDone(s.state().noCount ? done::Final : done::Count, curcmd::Select, rs.rows.size());
    if (!noInfo)
        s.output()->message(ServerMessage{2528, 1, 0,
                                          QStringLiteral("DBCC execution completed. If DBCC printed error "
                                                         "messages, contact your system administrator."),
                                          QString(), line});
}

} // namespace sqlstandin

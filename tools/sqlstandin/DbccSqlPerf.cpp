// DBCC SQLPERF(LOGSPACE): every online database's log file, its size in megabytes and the share
// of it in use, as the log file's space is counted elsewhere (sys.database_files, FILEPROPERTY).
#include "AdminStatements.h"
#include "DatabaseFiles.h"
#include "StatementCursor.h"

namespace sqlstandin {

void dbccSqlPerf(Session& s, StatementCursor& c, int line) {
    c.expect("(");
    if (!c.accept("logspace"))
        throw err::notSupported(QStringLiteral("DBCC SQLPERF with an option other than LOGSPACE"));
    c.expect(")");
    bool noInfo = false;
    if (c.accept("with")) {
        if (!c.accept("no_infomsgs"))
            throw c.syntaxError();
        noInfo = true;
    }
    if (!c.atEnd())
        throw c.syntaxError();
    ResultSet rs = resultWithColumns({{"Database Name", "nvarchar(128)"},
                                      {"Log Size (MB)", "float"},
                                      {"Log Space Used (%)", "float"},
                                      {"Status", "int"}});
    for (const DatabaseInfo& db : s.catalog().all()) {
        if (db.state != u"ONLINE")
            continue;
        const FileSpace log = logFileSpace(db);
        const double sizeMb = double(log.totalPages) * 8.0 / 1024.0;
        const double used = log.totalPages > 0 ? 100.0 * double(log.usedPages) / double(log.totalPages) : 0.0;
        rs.rows.push_back({db.name, sizeMb, used, 0});
    }
    sendDbccTable(s, rs, noInfo, line);
}

} // namespace sqlstandin

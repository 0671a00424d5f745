// Runs translated statements on the session's SQLite connection and turns results and SQLite
// errors into what SQL Server would answer.
#include "SqlError.h"
#include "SqlTranslator.h"
#include "Statements.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace sqlstandin {

namespace {

SqlError mapSqliteError(sqlite3* db, int rc, const QString& sql) {
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    QRegularExpressionMatch m;
    auto match = [&](const char* pattern) {
        m = QRegularExpression(QLatin1String(pattern)).match(msg);
        return m.hasMatch();
    };
    if (match(R"re(^no such table: (?:\S+\.)?(.+)$)re"))
        return err::invalidObject(m.captured(1));
    if (match(R"re(^no such column: (?:.*\.)?(.+)$)re"))
        return err::invalidColumn(m.captured(1));
    if (match(R"re(^near "(.*)": syntax error$)re"))
        return err::syntaxNear(m.captured(1));
    if (match(R"re(^no such function: (.+)$)re"))
        return SqlError(195, 15,
                        QStringLiteral("'%1' is not a recognized built-in function name.")
                            .arg(m.captured(1).remove(QStringLiteral("tsql_"))));
    if (match(R"re(^table "?([^"]+)"? already exists$)re"))
        return SqlError(
            2714, 16,
            QStringLiteral("There is already an object named '%1' in the database.").arg(m.captured(1)));
    if (match(R"re(^NOT NULL constraint failed: (\w+)\.(\w+)$)re"))
        return SqlError(
            515, 16,
            QStringLiteral("Cannot insert the value NULL into column '%1', table '%2'; column does not "
                           "allow nulls. INSERT fails.")
                .arg(m.captured(2), m.captured(1)));
    if (match(R"re(^UNIQUE constraint failed: (\w+)\.)re"))
        return SqlError(
            2627, 14,
            QStringLiteral("Violation of PRIMARY KEY constraint 'PK_%1'. Cannot insert duplicate key in "
                           "object 'dbo.%1'.")
                .arg(m.captured(1)));
    if (match(R"re(^FOREIGN KEY constraint failed)re"))
        return SqlError(547, 16, QStringLiteral("The statement conflicted with a FOREIGN KEY constraint."));
    if (msg == QLatin1String("Divide by zero error encountered."))
        return SqlError(8134, 16, msg);
    if (msg.startsWith(QStringLiteral("Conversion failed")))
        return SqlError(245, 16, msg);
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        return SqlError(1222, 16, QStringLiteral("Lock request time out period exceeded."));
    if ((rc & 0xFF) == SQLITE_INTERRUPT)
        return SqlError(3617, 25, QStringLiteral("Query was cancelled."));
    Q_UNUSED(sql);
    return SqlError(50000, 16, msg);
}

Column inferColumn(sqlite3_stmt* st, int i, const std::vector<Row>& rows) {
    const QString name = QString::fromUtf8(sqlite3_column_name(st, i));
    const char* decl = sqlite3_column_decltype(st, i);
    if (decl && *decl) {
        Column c = columnForDeclaredType(name, QString::fromUtf8(decl));
        if (QString::fromUtf8(decl).compare(u"INTEGER", Qt::CaseInsensitive) == 0)
            c.type = SqlType::Int; // identity columns are declared INTEGER for SQLite
        return c;
    }
    Column c;
    c.name = name;
    static const QRegularExpression dateForm(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}$)"));
    bool anyInt = false, anyFloat = false, anyText = false, big = false, allDates = true;
    for (const Row& r : rows) {
        const QVariant& v = r[std::size_t(i)];
        if (v.isNull())
            continue;
        if (v.typeId() == QMetaType::LongLong) {
            anyInt = true;
            const qint64 n = v.toLongLong();
            big = big || n > INT32_MAX || n < INT32_MIN;
        } else if (v.typeId() == QMetaType::Double)
            anyFloat = true;
        else {
            anyText = true;
            allDates = allDates && dateForm.match(v.toString()).hasMatch();
        }
    }
    if (anyText && !anyInt && !anyFloat && allDates) {
        c.type = SqlType::DateTime; // the stored form of datetime values
        return c;
    }
    if (anyText || (!anyInt && !anyFloat && rows.empty()))
        c.type = anyText ? SqlType::NVarChar : SqlType::Int;
    else if (anyFloat)
        c.type = SqlType::Float;
    else
        c.type = big ? SqlType::BigInt : SqlType::Int;
    return c;
}

// Text longer than the declared width travels as a wider column rather than being cut.
void widenColumns(ResultSet& rs) {
    for (std::size_t i = 0; i < rs.columns.size(); ++i) {
        Column& c = rs.columns[i];
        if (c.type != SqlType::NVarChar || c.maxChars == 0)
            continue;
        qsizetype longest = 0;
        for (const Row& r : rs.rows)
            longest = std::max(longest, r[i].toString().size());
        if (longest > c.maxChars)
            c.maxChars = longest > 4000 ? 0 : 4000;
    }
}

void bindVariables(Session& session, sqlite3_stmt* st) {
    const int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i) {
        const char* raw = sqlite3_bind_parameter_name(st, i);
        const QString name = QString::fromUtf8(raw ? raw : "?");
        if (!session.hasVariable(name))
            throw err::mustDeclareVariable(name);
        const QVariant v = session.variable(name);
        if (v.isNull())
            sqlite3_bind_null(st, i);
        else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            sqlite3_bind_int64(st, i, v.toLongLong());
        else if (v.typeId() == QMetaType::Double)
            sqlite3_bind_double(st, i, v.toDouble());
        else {
            const QByteArray u = v.toString().toUtf8();
            sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
    }
}

struct Prepared {
    sqlite3_stmt* st = nullptr;
    ~Prepared() { sqlite3_finalize(st); }
};

// Runs one SQLite statement; returns its rows (columns filled) and the change count.
ResultSet execute(Session& session, const QString& sql, qint64* changes, bool* hasColumns) {
    sqlite3* db = session.db();
    Prepared p;
    const QByteArray utf8 = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &p.st, nullptr);
    if (rc != SQLITE_OK)
        throw mapSqliteError(db, rc, sql);
    if (!p.st) {
        *hasColumns = false;
        *changes = 0;
        return {};
    }
    bindVariables(session, p.st);
    ResultSet rs;
    const int cols = sqlite3_column_count(p.st);
    *hasColumns = cols > 0;
    const qint64 before = sqlite3_total_changes64(db);
    while ((rc = sqlite3_step(p.st)) == SQLITE_ROW) {
        Row r(static_cast<std::size_t>(cols));
        for (int i = 0; i < cols; ++i) {
            switch (sqlite3_column_type(p.st, i)) {
            case SQLITE_INTEGER:
                r[std::size_t(i)] = QVariant(qint64(sqlite3_column_int64(p.st, i)));
                break;
            case SQLITE_FLOAT:
                r[std::size_t(i)] = QVariant(sqlite3_column_double(p.st, i));
                break;
            case SQLITE_NULL:
                break;
            case SQLITE_BLOB:
                r[std::size_t(i)] = QVariant(
                    QStringLiteral("0x") +
                    QString::fromLatin1(QByteArray(static_cast<const char*>(sqlite3_column_blob(p.st, i)),
                                                   sqlite3_column_bytes(p.st, i))
                                            .toHex()
                                            .toUpper()));
                break;
            default:
                r[std::size_t(i)] =
                    QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(p.st, i)),
                                               sqlite3_column_bytes(p.st, i)));
            }
        }
        rs.rows.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE)
        throw mapSqliteError(db, rc, sql);
    for (int i = 0; i < cols; ++i)
        rs.columns.push_back(inferColumn(p.st, i, rs.rows));
    *changes = sqlite3_changes64(db);
    if (sqlite3_total_changes64(db) == before)
        *changes = 0;
    return rs;
}

std::uint16_t curCmdOf(const SqlToken& first) {
    if (first.is("insert"))
        return curcmd::Insert;
    if (first.is("update"))
        return curcmd::Update;
    if (first.is("delete"))
        return curcmd::Delete;
    if (first.is("select") || first.is("with"))
        return curcmd::Select;
    return curcmd::Other;
}

TranslateContext contextFor(Session& session) {
    TranslateContext ctx;
    ctx.schemaFor = [&session](const QString& db) { return session.schemaFor(db); };
    ctx.isDateTimeColumn = [&session](const QString& c) { return session.isDateTimeColumn(c); };
    return ctx;
}

} // namespace

void runTranslated(Session& session, const QString& sql, std::uint16_t curCmd, const QStringList& assignTo) {
    qint64 changes = 0;
    bool hasColumns = false;
    ResultSet rs = execute(session, sql, &changes, &hasColumns);
    BatchOutput* out = session.output();
    if (!assignTo.isEmpty()) {
        // SELECT @a = x, @b = y: the last row sets the variables; nothing is sent.
        if (!rs.rows.empty())
            for (int i = 0; i < assignTo.size() && std::size_t(i) < rs.rows.back().size(); ++i)
                session.setVariable(assignTo[i], rs.rows.back()[std::size_t(i)]);
        session.setRowCount(qint64(rs.rows.size()));
        out->statementDone(session.noCount() ? 0 : done::Count, curCmd, rs.rows.size());
        return;
    }
    if (hasColumns && curCmd == curcmd::Select) {
        widenColumns(rs);
        out->resultSet(rs);
        session.setRowCount(qint64(rs.rows.size()));
        out->statementDone(session.noCount() ? 0 : done::Count, curCmd, rs.rows.size());
        return;
    }
    if (hasColumns) {
        // INSERT ... OUTPUT: the inserted values come back as a result set.
        widenColumns(rs);
        out->resultSet(rs);
    }
    session.setRowCount(changes);
    const bool counted = curCmd == curcmd::Insert || curCmd == curcmd::Update || curCmd == curcmd::Delete;
    out->statementDone(counted && !session.noCount() ? done::Count : 0, curCmd, std::uint64_t(changes));
}

void runQuery(Session& session, const Statement& s) {
    const SqlToken& first = s.at(0);
    if (first.is("begin") || first.is("commit") || first.is("rollback")) {
        QString sql = first.text.toUpper();
        if (first.is("begin"))
            sql = QStringLiteral("BEGIN");
        QString error;
        SqliteHandle* none = nullptr;
        Q_UNUSED(none);
        char* msg = nullptr;
        if (sqlite3_exec(session.db(), sql.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
            error = QString::fromUtf8(msg);
            sqlite3_free(msg);
            if (!first.is("begin"))
                throw SqlError(
                    3902, 16,
                    QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        }
        session.output()->statementDone(0, curcmd::Other, 0);
        return;
    }
    // SELECT @v = expr, ... assigns instead of returning rows.
    std::vector<SqlToken> tokens(s.tokens->begin() + qsizetype(s.begin),
                                 s.tokens->begin() + qsizetype(s.end));
    QStringList assignTo;
    if (first.is("select") && s.size() > 2 && s.at(1).kind == SqlToken::Variable && s.at(2).isOp("=")) {
        std::vector<SqlToken> rewritten{tokens[0]};
        int depth = 0;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const SqlToken& t = tokens[i];
            const bool itemStart =
                depth == 0 && (rewritten.back().is("select") || rewritten.back().isOp(","));
            if (itemStart && t.kind == SqlToken::Variable && i + 1 < tokens.size() &&
                tokens[i + 1].isOp("=")) {
                if (!session.hasVariable(t.text))
                    throw err::mustDeclareVariable(t.text);
                assignTo << t.text;
                ++i;
                continue;
            }
            if (t.isOp("("))
                ++depth;
            if (t.isOp(")"))
                --depth;
            rewritten.push_back(t);
        }
        tokens = std::move(rewritten);
    }
    tokens.push_back(SqlToken{SqlToken::End, QString(), false, 0});
    TranslateContext ctx = contextFor(session);
    const QString sql = translateSql(tokens, 0, tokens.size() - 1, ctx);
    refreshSystemViews(session, ctx.systemViews);
    runTranslated(session, sql, curCmdOf(first), assignTo);
}

QVariant evaluate(Session& session, const Statement& s, std::size_t begin, std::size_t end) {
    if (begin >= end)
        throw err::syntaxNear(s.at(s.size() - 1).text);
    TranslateContext ctx = contextFor(session);
    const QString sql =
        QStringLiteral("SELECT ") + translateSql(*s.tokens, s.begin + begin, s.begin + end, ctx);
    refreshSystemViews(session, ctx.systemViews);
    qint64 changes = 0;
    bool hasColumns = false;
    const ResultSet rs = execute(session, sql, &changes, &hasColumns);
    if (rs.rows.empty() || rs.rows[0].empty())
        return {};
    return rs.rows[0][0];
}

} // namespace sqlstandin

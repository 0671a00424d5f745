#include "Triggers.h"

#include "SqlError.h"
#include "SqlTranslator.h"

#include <sqlite3.h>

namespace sqlstandin {

namespace {

const char* const MetaTable =
    "CREATE TABLE IF NOT EXISTS standin_triggers (name TEXT PRIMARY KEY COLLATE NOCASE, "
    "table_name TEXT COLLATE NOCASE, source TEXT, enabled INTEGER)";

struct TriggerDef {
    QString name;
    QString table;
    QStringList events; // insert, update, delete
    std::vector<SqlToken> body;
};

void run(sqlite3* db, const QString& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &msg) == SQLITE_OK)
        return;
    const QString text = QString::fromUtf8(msg ? msg : "");
    sqlite3_free(msg);
    if (text.startsWith(QStringLiteral("no such table")))
        throw err::invalidObject(text.section(u':', 1).trimmed().section(u'.', -1));
    throw SqlError(50000, 16, text);
}

TriggerDef parse(const QString& source) {
    const LexResult lex = lexSql(source);
    if (!lex.error.isEmpty())
        throw SqlError(105, 15, lex.error);
    const auto& t = lex.tokens;
    TriggerDef d;
    std::size_t i = 0;
    auto expect = [&](const char* w) {
        if (!t[i].is(w))
            throw err::syntaxNear(t[i].text);
        ++i;
    };
    if (!t[i].is("create") && !t[i].is("alter"))
        throw err::syntaxNear(t[i].text);
    ++i;
    expect("trigger");
    d.name = t[i++].text;
    while (t[i].isOp(".")) {
        d.name = t[i + 1].text;
        i += 2;
    }
    expect("on");
    d.table = t[i++].text;
    while (t[i].isOp(".")) {
        d.table = t[i + 1].text;
        i += 2;
    }
    if (t[i].is("instead"))
        throw err::notSupported(QStringLiteral("INSTEAD OF triggers"));
    if (!t[i].is("for") && !t[i].is("after"))
        throw err::syntaxNear(t[i].text);
    ++i;
    while (t[i].is("insert") || t[i].is("update") || t[i].is("delete") || t[i].isOp(",")) {
        if (!t[i].isOp(","))
            d.events << t[i].text.toLower();
        ++i;
    }
    if (t[i].is("not")) // NOT FOR REPLICATION
        i += 3;
    expect("as");
    std::size_t end = t.size() - 1;
    if (t[i].is("begin") && end > i + 1 && t[end - 1].is("end")) {
        ++i;
        --end;
    }
    d.body.assign(t.begin() + qsizetype(i), t.begin() + qsizetype(end));
    d.body.push_back(t.back());
    return d;
}

QStringList columnsOf(sqlite3* db, const QString& table) {
    QStringList cols;
    SqliteStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info(%1)").arg(quoteString(table)));
    while (st.step())
        cols << st.textAt(0);
    if (cols.isEmpty())
        throw err::invalidObject(table);
    return cols;
}

// The row as a one-row table: (SELECT NEW."a" AS "a", ...), or an empty one for the absent side.
QString rowTable(const QStringList& cols, const char* row, bool present) {
    QStringList items;
    for (const QString& c : cols)
        items << (present ? QString::fromLatin1(row) + u'.' + quoteName(c) : QStringLiteral("NULL")) +
                     QStringLiteral(" AS ") + quoteName(c);
    return QStringLiteral("(SELECT ") + items.join(QStringLiteral(", ")) +
           (present ? QString() : QStringLiteral(" WHERE 0")) + u')';
}

QString bodyFor(const TriggerDef& d, const QStringList& cols, const QString& event) {
    std::vector<SqlToken> tokens;
    for (std::size_t i = 0; i < d.body.size(); ++i) {
        const SqlToken& tk = d.body[i];
        const bool pseudo = (tk.text.compare(u"inserted", Qt::CaseInsensitive) == 0 ||
                             tk.text.compare(u"deleted", Qt::CaseInsensitive) == 0) &&
                            tk.isName() && !(i + 1 < d.body.size() && d.body[i + 1].isOp(".")) &&
                            !(i > 0 && d.body[i - 1].isOp("."));
        if (!pseudo) {
            tokens.push_back(tk);
            continue;
        }
        const bool inserted = tk.text.compare(u"inserted", Qt::CaseInsensitive) == 0;
        const bool present = inserted ? event != u"delete" : event != u"insert";
        SqlToken r = tk;
        r.kind = SqlToken::Number; // passed on as it is, like a literal
        r.text = rowTable(cols, inserted ? "NEW" : "OLD", present);
        const SqlToken& next = d.body[i + 1];
        const bool aliased = next.is("as") || (next.isName() && !next.is("where") && !next.is("inner") &&
                                               !next.is("left") && !next.is("join") && !next.is("on") &&
                                               !next.is("group") && !next.is("order") && !next.is("union"));
        if (!aliased)
            r.text +=
                QStringLiteral(" AS ") + (inserted ? QStringLiteral("inserted") : QStringLiteral("deleted"));
        tokens.push_back(r);
    }
    const std::vector<Statement> statements = splitStatements(tokens);
    QStringList out;
    for (const Statement& st : statements) {
        if (st.startsWith("set", "nocount"))
            continue;
        if (!st.startsWith("insert") && !st.startsWith("update") && !st.startsWith("delete") &&
            !st.startsWith("select"))
            throw err::notSupported(QStringLiteral("'%1' inside a trigger").arg(st.at(0).text));
        TranslateContext ctx;
        out << translateSql(tokens, st.begin, st.end, ctx) + u';';
    }
    return out.join(u' ');
}

void installSqlite(sqlite3* db, const TriggerDef& d) {
    const QStringList cols = columnsOf(db, d.table);
    for (const QString& event : d.events) {
        const QString sqliteName = d.name + QStringLiteral("__") + event.left(3);
        run(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoteName(sqliteName)));
        run(db,
            QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 FOR EACH ROW BEGIN %4 END")
                .arg(quoteName(sqliteName), event.toUpper(), quoteName(d.table), bodyFor(d, cols, event)));
    }
}

void removeSqlite(sqlite3* db, const QString& name) {
    for (const char* e : {"ins", "upd", "del"})
        run(db, QStringLiteral("DROP TRIGGER IF EXISTS %1")
                    .arg(quoteName(name + QStringLiteral("__") + QLatin1String(e))));
}

struct Stored {
    QString name;
    QString table;
    QString source;
    bool enabled;
};

std::vector<Stored> stored(sqlite3* db, const QString& where, const QStringList& args) {
    run(db, QLatin1String(MetaTable));
    std::vector<Stored> out;
    SqliteStatement st(
        db, QStringLiteral("SELECT name, table_name, source, enabled FROM standin_triggers WHERE ") + where);
    for (int i = 0; i < args.size(); ++i)
        st.bind(i + 1, args[i]);
    while (st.step())
        out.push_back(Stored{st.textAt(0), st.textAt(1), st.textAt(2), st.intAt(3) != 0});
    return out;
}

void setEnabled(sqlite3* db, const Stored& t, bool enabled) {
    if (enabled)
        installSqlite(db, parse(t.source));
    else
        removeSqlite(db, t.name);
    SqliteStatement st(db, QStringLiteral("UPDATE standin_triggers SET enabled = ? WHERE name = ?"));
    st.bind(1, enabled ? 1 : 0);
    st.bind(2, t.name);
    st.step();
}

void store(sqlite3* db, const TriggerDef& d, const QString& source) {
    run(db, QLatin1String(MetaTable));
    SqliteStatement st(db, QStringLiteral("INSERT OR REPLACE INTO standin_triggers VALUES (?, ?, ?, 1)"));
    st.bind(1, d.name);
    st.bind(2, d.table);
    st.bind(3, source);
    st.step();
    if (!st.error().isEmpty())
        throw SqlError(50000, 16, st.error());
}

} // namespace

void createTrigger(Session& s, const Statement& st) {
    // The trigger's text runs to the end of the batch; rebuild it from the tokens.
    QString source;
    for (std::size_t i = 0; i < st.size(); ++i) {
        const SqlToken& t = st.at(i);
        source += i ? QStringLiteral(" ") : QString();
        if (t.kind == SqlToken::String)
            source += (t.national ? QStringLiteral("N") : QString()) + quoteString(t.text);
        else if (t.kind == SqlToken::QuotedName)
            source += u'[' + QString(t.text).replace(u']', QStringLiteral("]]")) + u']';
        else
            source += t.text;
    }
    const TriggerDef d = parse(source);
    const bool alter = st.at(0).is("alter");
    const auto existing = stored(s.db(), QStringLiteral("name = ?"), {d.name});
    if (!existing.empty() && !alter)
        throw SqlError(2714, 16,
                       QStringLiteral("There is already an object named '%1' in the database.").arg(d.name));
    if (existing.empty() && alter)
        throw err::invalidObject(d.name);
    run(s.db(), QStringLiteral("SAVEPOINT standin_trigger"));
    try {
        removeSqlite(s.db(), d.name);
        installSqlite(s.db(), d);
        store(s.db(), d, source);
        run(s.db(), QStringLiteral("RELEASE standin_trigger"));
    } catch (...) {
        run(s.db(), QStringLiteral("ROLLBACK TO standin_trigger"));
        run(s.db(), QStringLiteral("RELEASE standin_trigger"));
        throw;
    }
    s.output()->statementDone(0, curcmd::Other, 0);
}

void dropTrigger(Session& s, const QString& name, bool ifExists) {
    const auto existing = stored(s.db(), QStringLiteral("name = ?"), {name});
    if (existing.empty()) {
        if (ifExists)
            return;
        throw SqlError(
            3701, 11,
            QStringLiteral(
                "Cannot drop the trigger '%1', because it does not exist or you do not have permission.")
                .arg(name));
    }
    removeSqlite(s.db(), existing[0].name);
    SqliteStatement st(s.db(), QStringLiteral("DELETE FROM standin_triggers WHERE name = ?"));
    st.bind(1, name);
    st.step();
}

void setTriggerEnabled(Session& s, const QString& table, const QString& name, bool enabled) {
    const auto existing = stored(s.db(), QStringLiteral("name = ? AND table_name = ?"), {name, table});
    if (existing.empty())
        throw SqlError(
            4920, 16,
            QStringLiteral("ALTER TABLE failed because trigger '%1' does not belong to table '%2'.")
                .arg(name, table));
    setEnabled(s.db(), existing[0], enabled);
}

void setTableTriggersEnabled(Session& s, const QString& table, bool enabled) {
    for (const Stored& t : stored(s.db(), QStringLiteral("table_name = ?"), {table}))
        setEnabled(s.db(), t, enabled);
}

void dropTriggersOfTable(Session& s, const QString& table) {
    for (const Stored& t : stored(s.db(), QStringLiteral("table_name = ?"), {table}))
        dropTrigger(s, t.name, true);
}

bool installTrigger(sqlite3* db, const QString& source, QString* error) {
    try {
        const TriggerDef d = parse(source);
        installSqlite(db, d);
        store(db, d, source);
        return true;
    } catch (const SqlError& e) {
        *error = e.message().text;
        return false;
    }
}

} // namespace sqlstandin

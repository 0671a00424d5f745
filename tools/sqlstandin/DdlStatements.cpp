// CREATE/DROP/ALTER of tables, indexes and views, and TRUNCATE TABLE, in SQLite's terms. Column
// types keep SQL Server's names (SQLite stores them as declared) so that results come back with
// the right types; text columns compare without case, as under the server's default collation.
#include "SqlTranslator.h"
#include "StatementCursor.h"
#include "Statements.h"
#include "Triggers.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace sqlstandin {

namespace {

struct ObjectName {
    QString schema = QStringLiteral("main");
    QString name;
    QString sql() const { return quoteName(schema) + u'.' + quoteName(name); }
};

// [db].[dbo].[name], dbo.name or name.
ObjectName objectName(Session& s, StatementCursor& c) {
    QStringList parts{c.name()};
    while (c.accept(".")) {
        if (c.isOp("."))
            parts << QString();
        else
            parts << c.name();
    }
    ObjectName o;
    o.name = parts.last();
    if (parts.size() >= 3)
        o.schema = s.schemaFor(parts[0]);
    return o;
}

void exec(Session& s, const QString& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(s.db(), sql.toUtf8().constData(), nullptr, nullptr, &msg) == SQLITE_OK)
        return;
    const QString text = QString::fromUtf8(msg ? msg : "");
    sqlite3_free(msg);
    if (text.contains(QStringLiteral("already exists")))
        throw SqlError(2714, 16,
                       QStringLiteral("There is already an object named '%1' in the database.")
                           .arg(text.section(u' ', 1, 1).remove(u'"')));
    if (text.startsWith(QStringLiteral("no such table")) || text.startsWith(QStringLiteral("no such view")))
        throw err::invalidObject(text.section(u':', 1).trimmed().section(u'.', -1));
    if (text.startsWith(QStringLiteral("near")))
        throw err::syntaxNear(text.section(u'"', 1, 1));
    throw SqlError(50000, 16, text);
}

bool isTextType(const QString& type) {
    const QString t = type.toLower();
    return t.contains(QStringLiteral("char")) || t.contains(QStringLiteral("text")) || t == u"sysname" ||
           t == u"uniqueidentifier" || t == u"xml";
}

// Collects tokens up to the next top-level comma or closing parenthesis.
std::size_t itemEnd(const Statement& st, std::size_t from) {
    int depth = 0;
    for (std::size_t i = from; i < st.size(); ++i) {
        if (st.at(i).isOp("("))
            ++depth;
        else if (st.at(i).isOp(")")) {
            if (depth == 0)
                return i;
            --depth;
        } else if (depth == 0 && st.at(i).isOp(","))
            return i;
    }
    return st.size();
}

QString translateRange(Session& s, const Statement& st, std::size_t from, std::size_t to) {
    TranslateContext ctx;
    ctx.schemaFor = [&s](const QString& db) { return s.schemaFor(db); };
    return translateSql(*st.tokens, st.begin + from, st.begin + to, ctx);
}

void createTable(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    c.expect("create");
    c.expect("table");
    const ObjectName table = objectName(s, c);
    c.expect("(");
    std::size_t i = c.pos();
    QStringList defs;
    QString identityColumn;
    qint64 identitySeed = 1;
    QStringList tableConstraints;
    while (i < st.size() && !st.at(i).isOp(")")) {
        const std::size_t end = itemEnd(st, i);
        const SqlToken& first = st.at(i);
        if (first.is("constraint") || first.is("primary") || first.is("unique") || first.is("foreign") ||
            first.is("check") || first.is("index")) {
            std::size_t k = first.is("constraint") ? i + 2 : i;
            if (k < end && st.at(k).is("primary")) {
                // Kept unless it names the identity column alone (which becomes the row id).
                QStringList cols;
                for (std::size_t j = k; j < end; ++j)
                    if (st.at(j).isName() && !st.at(j).is("primary") && !st.at(j).is("key") &&
                        !st.at(j).is("clustered") && !st.at(j).is("nonclustered") && !st.at(j).is("asc") &&
                        !st.at(j).is("desc") && !st.at(j).is("with") && !st.at(j).is("on"))
                        cols << st.at(j).text;
                tableConstraints << QStringLiteral("PK:") + cols.join(u'\x1f');
            } else if (k < end && !st.at(k).is("index")) {
                std::size_t stop = end;
                for (std::size_t j = k; j < end; ++j)
                    if (st.at(j).is("with") || (st.at(j).is("on") && j > k + 1 && st.at(j - 1).isOp(")")))
                        stop = std::min(stop, j);
                QString sql = translateRange(s, st, k, stop);
                sql.remove(QStringLiteral(" CLUSTERED"), Qt::CaseInsensitive)
                    .remove(QStringLiteral(" NONCLUSTERED"), Qt::CaseInsensitive);
                tableConstraints << sql;
            }
            i = end + (end < st.size() && st.at(end).isOp(",") ? 1 : 0);
            continue;
        }
        // Column: name type [(args)] attributes...
        const QString name = first.text;
        std::size_t j = i + 1;
        QString type = j < end ? st.at(j).text : QStringLiteral("sql_variant");
        ++j;
        if (j < end && st.at(j).isOp("(")) {
            QString args;
            for (++j; j < end && !st.at(j).isOp(")"); ++j)
                args += st.at(j).is("max") ? QStringLiteral("2147483647") : st.at(j).text;
            type += u'(' + args + u')';
            ++j;
        }
        QStringList attrs;
        bool identity = false, primary = false, hasCollate = false;
        while (j < end) {
            const SqlToken& a = st.at(j);
            if (a.is("identity")) {
                identity = true;
                ++j;
                if (j < end && st.at(j).isOp("(")) {
                    identitySeed = j + 1 < end ? st.at(j + 1).text.toLongLong() : 1;
                    while (j < end && !st.at(j).isOp(")"))
                        ++j;
                    ++j;
                }
            } else if (a.is("primary")) {
                primary = true;
                j += 2;
                while (j < end && (st.at(j).is("clustered") || st.at(j).is("nonclustered")))
                    ++j;
            } else if (a.is("collate")) {
                hasCollate = true;
                attrs << QStringLiteral("COLLATE NOCASE");
                j += 2;
            } else if (a.is("constraint")) {
                j += 2;
            } else if (a.is("default")) {
                std::size_t k = j + 1;
                int depth = 0;
                std::size_t stop = k;
                for (; stop < end; ++stop) {
                    if (st.at(stop).isOp("("))
                        ++depth;
                    else if (st.at(stop).isOp(")"))
                        --depth;
                    if (depth == 0) {
                        ++stop;
                        break;
                    }
                }
                QString expr = translateRange(s, st, k, stop);
                static const QRegularExpression now(QStringLiteral(R"(tsql_getdate\s*\(\s*\))"));
                expr.replace(now, QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')"));
                attrs << QStringLiteral("DEFAULT (") + expr + u')';
                j = stop;
            } else if (a.is("rowguidcol") || a.is("sparse") || a.is("clustered") || a.is("nonclustered")) {
                ++j;
            } else {
                // NULL, NOT NULL, UNIQUE, REFERENCES t(c), CHECK (...)
                std::size_t k = j + 1;
                if (a.is("references") || a.is("check")) {
                    int depth = 0;
                    for (; k < end; ++k) {
                        if (st.at(k).isOp("("))
                            ++depth;
                        else if (st.at(k).isOp(")") && --depth == 0) {
                            ++k;
                            break;
                        }
                        if (a.is("references") && depth == 0 && k > j + 1 && !st.at(k).isOp(".") &&
                            !st.at(k - 1).isOp(".") && st.at(k).isName() && !st.at(k).isOp("("))
                            break;
                    }
                } else if (a.is("not"))
                    k = j + 2;
                attrs << translateRange(s, st, j, k);
                j = k;
            }
        }
        if (identity) {
            identityColumn = name;
            defs << quoteName(name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
        } else {
            if (isTextType(type) && !hasCollate)
                attrs << QStringLiteral("COLLATE NOCASE");
            if (primary)
                attrs.prepend(QStringLiteral("PRIMARY KEY"));
            defs << quoteName(name) + u' ' + type + (attrs.isEmpty() ? QString() : u' ' + attrs.join(u' '));
        }
        i = end + (end < st.size() && st.at(end).isOp(",") ? 1 : 0);
    }
    for (const QString& tc : std::as_const(tableConstraints)) {
        if (!tc.startsWith(QStringLiteral("PK:"))) {
            defs << tc;
            continue;
        }
        const QStringList cols = tc.mid(3).split(u'\x1f');
        if (!identityColumn.isEmpty() && cols.size() == 1 &&
            cols[0].compare(identityColumn, Qt::CaseInsensitive) == 0)
            continue;
        QStringList quoted;
        for (const QString& col : cols)
            quoted << quoteName(col);
        defs << (identityColumn.isEmpty() ? QStringLiteral("PRIMARY KEY (") : QStringLiteral("UNIQUE (")) +
                    quoted.join(QStringLiteral(", ")) + u')';
    }
    exec(s, QStringLiteral("CREATE TABLE %1 (%2)").arg(table.sql(), defs.join(QStringLiteral(", "))));
    if (!identityColumn.isEmpty() && identitySeed != 1)
        exec(s, QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) VALUES (%2, %3)")
                    .arg(quoteName(table.schema), quoteString(table.name))
                    .arg(identitySeed - 1));
    s.output()->statementDone(0, curcmd::Other, 0);
}

void createIndex(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    c.expect("create");
    const bool unique = c.accept("unique");
    c.accept("clustered");
    c.accept("nonclustered");
    c.expect("index");
    const QString index = c.name();
    c.expect("on");
    const ObjectName table = objectName(s, c);
    c.expect("(");
    QStringList cols;
    while (!c.accept(")")) {
        if (c.atEnd())
            throw c.syntaxError();
        QString col = quoteName(c.name());
        if (c.accept("desc"))
            col += QStringLiteral(" DESC");
        c.accept("asc");
        cols << col;
        c.accept(",");
    }
    // SQL Server names indexes per table, SQLite per database.
    exec(s, QStringLiteral("CREATE %1INDEX %2.%3 ON %4 (%5)")
                .arg(unique ? QStringLiteral("UNIQUE ") : QString(), quoteName(table.schema),
                     quoteName(table.name + QStringLiteral("__") + index), quoteName(table.name),
                     cols.join(u',')));
    s.output()->statementDone(0, curcmd::Other, 0);
}

void drop(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    c.expect("drop");
    const QString kind = c.peek().text.toLower();
    c.skip();
    const bool ifExists = c.accept("if") && (c.expect("exists"), true);
    do {
        if (kind == u"index") {
            ObjectName first = objectName(s, c);
            QString tableName, index;
            if (c.accept("on")) {
                tableName = objectName(s, c).name;
                index = first.name;
            } else {
                tableName = first.name; // DROP INDEX table.index (the last part is the index)
                index = first.name;
            }
            exec(s, QStringLiteral("DROP INDEX %1 %2")
                        .arg(ifExists ? QStringLiteral("IF EXISTS") : QString(),
                             quoteName(tableName + QStringLiteral("__") + index)));
        } else if (kind == u"trigger") {
            const ObjectName trigger = objectName(s, c);
            dropTrigger(s, trigger.name, ifExists);
        } else if (kind == u"table" || kind == u"view") {
            const ObjectName o = objectName(s, c);
            SqliteStatement check(
                s.db(),
                QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = %2 AND lower(name) = lower(%3)")
                    .arg(quoteName(o.schema), quoteString(kind), quoteString(o.name)));
            if (!check.step()) {
                if (ifExists)
                    continue;
                throw SqlError(
                    3701, 11,
                    QStringLiteral(
                        "Cannot drop the %1 '%2', because it does not exist or you do not have permission.")
                        .arg(kind, o.name));
            }
            dropTriggersOfTable(s, o.name);
            exec(s, QStringLiteral("DROP %1 %2").arg(kind.toUpper(), o.sql()));
        } else
            throw err::syntaxNear(kind);
    } while (c.accept(","));
    s.output()->statementDone(0, curcmd::Other, 0);
}

void alterTable(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    c.expect("alter");
    c.expect("table");
    const ObjectName table = objectName(s, c);
    if (c.accept("disable") || c.accept("enable")) {
        const bool enable = st.at(c.pos() - 1).is("enable");
        c.expect("trigger");
        if (c.accept("all"))
            setTableTriggersEnabled(s, table.name, enable);
        else
            do
                setTriggerEnabled(s, table.name, c.name(), enable);
            while (c.accept(","));
    } else if (c.accept("nocheck") || c.accept("check") || c.accept("with")) {
        // Constraint checking: SQLite does not enforce foreign keys here, so nothing changes.
    } else if (c.accept("add")) {
        const std::size_t from = c.pos();
        const QString sql = translateRange(s, st, from, st.size());
        exec(s, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table.sql(), sql));
    } else if (c.accept("drop")) {
        c.expect("column");
        exec(s, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table.sql(), quoteName(c.name())));
    } else
        throw c.syntaxError();
    s.output()->statementDone(0, curcmd::Other, 0);
}

} // namespace

bool runDdlStatement(Session& s, const Statement& st) {
    if (st.startsWith("create", "table"))
        createTable(s, st);
    else if (st.startsWith("create", "index") || st.startsWith("create", "unique") ||
             st.startsWith("create", "clustered") || st.startsWith("create", "nonclustered"))
        createIndex(s, st);
    else if (st.startsWith("create", "view")) {
        std::size_t as = 2;
        while (as < st.size() && !st.at(as).is("as"))
            ++as;
        StatementCursor c(s, st);
        c.skip();
        c.skip();
        const ObjectName view = objectName(s, c);
        exec(
            s,
            QStringLiteral("CREATE VIEW %1 AS %2").arg(view.sql(), translateRange(s, st, as + 1, st.size())));
        s.output()->statementDone(0, curcmd::Other, 0);
    } else if (st.startsWith("create", "trigger") || st.startsWith("alter", "trigger"))
        createTrigger(s, st);
    else if (st.startsWith("drop"))
        drop(s, st);
    else if (st.startsWith("alter", "table"))
        alterTable(s, st);
    else if (st.startsWith("truncate", "table")) {
        StatementCursor c(s, st);
        c.skip();
        c.skip();
        const ObjectName t = objectName(s, c);
        exec(s, QStringLiteral("DELETE FROM %1").arg(t.sql()));
        // TRUNCATE restarts the identity at its seed.
        sqlite3_exec(s.db(),
                     QStringLiteral("DELETE FROM %1.sqlite_sequence WHERE lower(name) = lower(%2)")
                         .arg(quoteName(t.schema), quoteString(t.name))
                         .toUtf8()
                         .constData(),
                     nullptr, nullptr, nullptr);
        s.output()->statementDone(0, curcmd::Other, 0);
    } else
        return false;
    return true;
}

} // namespace sqlstandin

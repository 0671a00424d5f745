// A table's SQLite storage generated from its metadata: created, or rebuilt when a constraint or a
// column comes or goes. The identity column is the rowid alias (INTEGER PRIMARY KEY AUTOINCREMENT);
// a primary key on other columns then becomes a UNIQUE constraint of the same name. Text columns
// compare without regard to case, as the server's default collation does.
#include "engine/Identity.h"
#include "engine/TableDefinition.h"

#include "SqlError.h"
#include "engine/Parser.h"

#include <QRegularExpression>

namespace sqlstandin::tabledef {

namespace {

QString columnList(const QStringList& names) {
    QStringList q;
    for (const QString& n : names)
        q << quoteName(n);
    return q.join(QStringLiteral(", "));
}

QString columnSql(const meta::ColumnMeta& c) {
    if (c.info.identity)
        return quoteName(c.info.name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    // SQLite's type names take numbers only in parentheses: "nvarchar(max)" goes in quoted, so that
    // the catalog keeps it (the affinity SQLite derives from the name stays the same).
    const bool maxLength = c.declaredType.contains(QStringLiteral("(max)"), Qt::CaseInsensitive);
    QString s = quoteName(c.info.name) + u' ' + (maxLength ? quoteName(c.declaredType) : c.declaredType);
    if (c.info.computed)
        return s +
               QStringLiteral(" GENERATED ALWAYS AS (%1) %2")
                   .arg(c.computedSqlite, c.persisted ? QStringLiteral("STORED") : QStringLiteral("VIRTUAL"));
    if (!c.info.nullable)
        s += QStringLiteral(" NOT NULL");
    if (meta::isTextType(c.info.type))
        s += QStringLiteral(" COLLATE NOCASE");
    if (!c.defaultSqlite.isEmpty())
        s += QStringLiteral(" DEFAULT ") + c.defaultSqlite;
    return s;
}

} // namespace

QString createSql(const QString& qualifiedName, const meta::TableMeta& t) {
    QStringList parts;
    QString identityColumn;
    for (const meta::ColumnMeta& c : t.columns) {
        parts << columnSql(c);
        if (c.info.identity)
            identityColumn = c.info.name;
    }
    for (const meta::ObjectRow& o : t.constraints) {
        if (o.type == u"PK") {
            if (o.columns.size() == 1 && o.columns[0].compare(identityColumn, Qt::CaseInsensitive) == 0)
                continue; // the rowid itself
            parts << QStringLiteral("CONSTRAINT %1 %2 (%3)")
                         .arg(quoteName(o.name),
                              identityColumn.isEmpty() ? QStringLiteral("PRIMARY KEY")
                                                       : QStringLiteral("UNIQUE"),
                              columnList(o.columns));
        } else if (o.type == u"UQ")
            parts
                << QStringLiteral("CONSTRAINT %1 UNIQUE (%2)").arg(quoteName(o.name), columnList(o.columns));
        else if (o.type == u"C" && !o.disabled)
            parts << QStringLiteral("CONSTRAINT %1 CHECK (%2)").arg(quoteName(o.name), o.sqliteText);
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(qualifiedName, parts.join(QStringLiteral(", ")));
}

void storeConstraint(const meta::Place& p, int tableId, meta::ObjectRow& row) {
    row.parentId = tableId;
    meta::insertObject(p, row);
}

void storeForeignKey(const meta::Place& p, int tableId, ForeignKeySpec& fk) {
    storeConstraint(p, tableId, fk.row);
    meta::saveForeignKey(p, fk.row.id, fk.refTable, fk.refColumns, fk.onDelete, fk.onUpdate);
}

void create(const meta::Place& p, Definition& d) {
    meta::TableMeta& t = d.table;
    meta::exec(p.db, createSql(p.qualify(t.info.name), t));
    meta::ObjectRow table{.name = t.info.name, .type = QStringLiteral("U")};
    meta::insertObject(p, table);
    t.info.objectId = table.id;
    for (meta::ObjectRow& o : t.constraints)
        storeConstraint(p, table.id, o);
    for (ForeignKeySpec& fk : d.foreignKeys)
        storeForeignKey(p, table.id, fk);
    for (const meta::ColumnMeta& c : t.columns)
        if (c.info.identity || c.info.computed)
            meta::saveColumn(p, table.id, c);
    identity::reset(p, t);
}

void rebuild(const meta::Place& p, const meta::TableMeta& before, const meta::TableMeta& after,
             bool checkRows) {
    const QString scratch = QStringLiteral("standin_rebuild");
    QStringList common;
    for (const meta::ColumnMeta& c : after.columns)
        if (!c.info.computed)
            for (const meta::ColumnMeta& b : before.columns)
                if (!b.info.computed && b.info.name.compare(c.info.name, Qt::CaseInsensitive) == 0)
                    common << c.info.name;
    // indexes whose columns all stay, to be made again on the new table
    QStringList indexes;
    for (const QVariantList& i :
         meta::query(p.db,
                     QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'index' AND "
                                    "tbl_name = ? AND sql IS NOT NULL")
                         .arg(quoteName(p.alias)),
                     {before.info.name})) {
        bool keep = true;
        for (const QVariantList& c :
             meta::query(p.db, QStringLiteral("SELECT name FROM pragma_index_info(?, ?)"), {i[0], p.alias}))
            keep = keep &&
                   std::any_of(after.columns.begin(), after.columns.end(), [&](const meta::ColumnMeta& m) {
                       return m.info.name.compare(c[0].toString(), Qt::CaseInsensitive) == 0;
                   });
        if (keep)
            indexes << i[1].toString().replace(
                QRegularExpression(QStringLiteral("^(CREATE (UNIQUE )?INDEX )"),
                                   QRegularExpression::CaseInsensitiveOption),
                QStringLiteral("\\1") + quoteName(p.alias) + u'.');
    }
    std::optional<qint64> seq;
    if (before.info.identity)
        seq = meta::identityState(p, before).seq;
    meta::exec(p.db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(p.qualify(scratch)));
    meta::exec(p.db, createSql(p.qualify(scratch), after));
    if (!checkRows)
        meta::exec(p.db, QStringLiteral("PRAGMA ignore_check_constraints = 1"));
    try {
        meta::exec(p.db, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                             .arg(p.qualify(scratch), columnList(common), p.qualify(before.info.name)));
    } catch (...) {
        meta::exec(p.db, QStringLiteral("PRAGMA ignore_check_constraints = 0"));
        throw;
    }
    meta::exec(p.db, QStringLiteral("PRAGMA ignore_check_constraints = 0"));
    meta::exec(p.db, QStringLiteral("DROP TABLE %1").arg(p.qualify(before.info.name)));
    meta::exec(
        p.db,
        QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(p.qualify(scratch), quoteName(after.info.name)));
    if (seq && after.info.identity)
        meta::exec(p.db,
                   QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) VALUES (?, ?)")
                       .arg(quoteName(p.alias)),
                   {after.info.name, *seq});
    for (const QString& sql : indexes)
        meta::exec(p.db, sql);
}

} // namespace sqlstandin::tabledef

// Checking a table's definition and turning it into metadata.
#include "engine/TableDefinition.h"

#include "SqlError.h"
#include "engine/ExpressionText.h"
#include "engine/Identity.h"

#include <QRandomGenerator>

namespace sqlstandin::tabledef {

namespace {

SqlError couldNotCreate() {
    return SqlError(1750, 16, QStringLiteral("Could not create constraint or index. See previous errors."));
}

// SQL Server's own messages before 1750.
[[noreturn]] void failConstraint(const MessageSink& out, int number, const QString& text) {
    out(ServerMessage{number, 1, 16, text, QString(), 1});
    throw couldNotCreate();
}

meta::ColumnMeta* findColumn(Definition& d, const QString& name) {
    for (meta::ColumnMeta& c : d.table.columns)
        if (c.info.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QString hex(int digits) {
    QString s;
    for (int i = 0; i < digits; ++i)
        s += QString::number(QRandomGenerator::global()->bounded(16), 16).toUpper();
    return s;
}

// SQL Server's names for unnamed constraints: PK__Customer__3214EC27A1B2C3D4, DF__INVOICES__Statu__5EBF139D.
QString systemName(const QString& type, const QString& table, const QString& column) {
    const QString prefix = type == u"C" ? QStringLiteral("CK") : type == u"D" ? QStringLiteral("DF") : type;
    if (type == u"PK" || type == u"UQ")
        return QStringLiteral("%1__%2__%3").arg(prefix, table.left(8), hex(16));
    return column.isEmpty()
               ? QStringLiteral("%1__%2__%3").arg(prefix, table.left(9), hex(8))
               : QStringLiteral("%1__%2__%3__%4").arg(prefix, table.left(9), column.left(5), hex(8));
}

bool nameTaken(const meta::Place& p, const Definition& d, const QString& name) {
    if (meta::objectByName(p, name))
        return true;
    for (const meta::ObjectRow& c : d.table.constraints)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    for (const ForeignKeySpec& f : d.foreignKeys)
        if (f.row.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void nameConstraint(const MessageSink& out, const meta::Place& p, const Definition& d, meta::ObjectRow& row,
                    const QString& given) {
    if (given.isEmpty()) {
        do
            row.name =
                systemName(row.type, d.table.info.name, row.columns.size() == 1 ? row.columns[0] : QString());
        while (nameTaken(p, d, row.name));
        row.systemNamed = true;
        return;
    }
    row.name = given;
    if (nameTaken(p, d, given))
        failConstraint(out, 2714,
                       QStringLiteral("There is already an object named '%1' in the database.").arg(given));
}

exprtext::ColumnTypes columnTypes(Definition& d) {
    return [&d](const QString& name) -> std::optional<TypeSpec> {
        const meta::ColumnMeta* c = findColumn(d, name);
        if (!c || c->info.computed)
            return std::nullopt;
        return c->info.type;
    };
}

bool identityType(const TypeSpec& t) {
    return t.id == TypeId::TinyInt || t.id == TypeId::SmallInt || t.id == TypeId::Int ||
           t.id == TypeId::BigInt || (t.id == TypeId::Decimal && t.scale == 0);
}

void checkCollation(const QString& collation) {
    if (!collation.isEmpty() &&
        (collation.contains(u"_CS", Qt::CaseInsensitive) || collation.contains(u"_BIN", Qt::CaseInsensitive)))
        throw err::notSupported(QStringLiteral("case-sensitive or binary collations (%1)").arg(collation));
}

void addDefault(const MessageSink& out, const meta::Place& p, Definition& d, meta::ColumnMeta& c,
                const ast::Expr& e, const QString& name) {
    for (const meta::ObjectRow& o : d.table.constraints)
        if (o.type == u"D" && o.columns.value(0).compare(c.info.name, Qt::CaseInsensitive) == 0)
            failConstraint(out, 1781, QStringLiteral("Column already has a DEFAULT bound to it."));
    if (c.info.identity || c.info.computed)
        failConstraint(
            out, 1752,
            QStringLiteral("Column '%1' in table '%2' is invalid for creating a default constraint.")
                .arg(c.info.name, d.table.info.name));
    meta::ObjectRow row{
        .type = QStringLiteral("D"), .definition = exprtext::definition(e), .columns = {c.info.name}};
    row.sqliteText = exprtext::defaultSqlite(e, c.info.type);
    nameConstraint(out, p, d, row, name);
    c.defaultSqlite = row.sqliteText;
    c.info.hasDefault = true;
    d.table.constraints.push_back(row);
}

void addKey(const MessageSink& out, const meta::Place& p, Definition& d, const ast::TableConstraint& k) {
    const bool primary = k.kind == ast::TableConstraint::Kind::PrimaryKey;
    if (primary)
        for (const meta::ObjectRow& o : d.table.constraints)
            if (o.type == u"PK")
                failConstraint(out, 1779,
                               QStringLiteral("Table '%1' already has a primary key defined on it.")
                                   .arg(d.table.info.name));
    meta::ObjectRow row{.type = primary ? QStringLiteral("PK") : QStringLiteral("UQ"), .columns = k.columns};
    for (const QString& name : k.columns) {
        meta::ColumnMeta* c = findColumn(d, name);
        if (!c)
            failConstraint(
                out, 1911,
                QStringLiteral("Column name '%1' does not exist in the target table or view.").arg(name));
        if (primary) {
            if (d.declaredNull.contains(c->info.name, Qt::CaseInsensitive) || c->info.computed)
                failConstraint(
                    out, 8111,
                    QStringLiteral("Cannot define PRIMARY KEY constraint on nullable column in table '%1'.")
                        .arg(d.table.info.name));
            c->info.nullable = false;
            c->inPrimaryKey = true;
        }
    }
    bool clustered = primary;
    for (const meta::ObjectRow& o : d.table.constraints)
        clustered = clustered && o.sqliteText != u"CLUSTERED";
    row.sqliteText = (k.clustered || clustered) ? QStringLiteral("CLUSTERED") : QString();
    nameConstraint(out, p, d, row, k.name);
    d.table.constraints.push_back(row);
}

void addCheck(const MessageSink& out, const meta::Place& p, Definition& d, const ast::TableConstraint& k,
              const QString& column) {
    meta::ObjectRow row{.type = QStringLiteral("C"), .definition = exprtext::definition(*k.expr)};
    if (!column.isEmpty())
        row.columns = {column};
    row.sqliteText = exprtext::toSqlite(*k.expr, columnTypes(d), QStringLiteral("a CHECK constraint")).text;
    nameConstraint(out, p, d, row, k.name);
    d.table.constraints.push_back(row);
}

std::vector<QStringList> candidateKeys(const meta::TableMeta& t) {
    std::vector<QStringList> keys;
    for (const meta::ObjectRow& o : t.constraints)
        if (o.type == u"PK" || o.type == u"UQ")
            keys.push_back(o.columns);
    for (const meta::ColumnMeta& c : t.columns)
        if (c.info.identity && c.inPrimaryKey)
            keys.push_back({c.info.name});
    return keys;
}

bool sameColumns(QStringList a, QStringList b) {
    auto lower = [](QStringList& l) {
        for (QString& s : l)
            s = s.toLower();
        l.sort();
    };
    lower(a);
    lower(b);
    return a == b;
}

void addForeignKey(const MessageSink& out, const meta::Place& p, Definition& d,
                   const ast::TableConstraint& k) {
    ForeignKeySpec fk;
    fk.row.type = QStringLiteral("F");
    fk.row.columns = k.columns;
    fk.onDelete = k.onDelete;
    fk.onUpdate = k.onUpdate;
    nameConstraint(out, p, d, fk.row, k.name);
    const QString& name = fk.row.name;
    if (!k.refTable.database.isEmpty() && k.refTable.database.compare(p.database, Qt::CaseInsensitive) != 0)
        failConstraint(
            out, 1763,
            QStringLiteral("Cross-database foreign key references are not supported. Foreign key '%1'.")
                .arg(k.refTable.display()));
    const bool self = k.refTable.object.compare(d.table.info.name, Qt::CaseInsensitive) == 0;
    std::optional<meta::TableMeta> loaded;
    if (!self)
        loaded = meta::loadTable(p, k.refTable.object);
    if (!self && (!loaded || loaded->info.kind == TableInfo::Kind::View))
        failConstraint(out, 1767,
                       QStringLiteral("Foreign key '%1' references invalid table '%2'.")
                           .arg(name, k.refTable.display()));
    const meta::TableMeta& ref = self ? d.table : *loaded;
    fk.refTable = ref.info.name;
    fk.refColumns = k.refColumns;
    if (fk.refColumns.isEmpty()) {
        for (const meta::ObjectRow& o : ref.constraints)
            if (o.type == u"PK")
                fk.refColumns = o.columns;
        if (fk.refColumns.isEmpty())
            failConstraint(
                out, 1773,
                QStringLiteral("Foreign key '%1' has implicit reference to object '%2' which does not have a "
                               "primary key defined on it.")
                    .arg(name, ref.info.name));
    }
    if (fk.refColumns.size() != fk.row.columns.size())
        failConstraint(
            out, 8139,
            QStringLiteral("Number of referencing columns in foreign key differs from number of referenced "
                           "columns, table '%1'.")
                .arg(d.table.info.name));
    for (int i = 0; i < fk.row.columns.size(); ++i) {
        const meta::ColumnMeta* c = findColumn(d, fk.row.columns[i]);
        if (!c)
            failConstraint(
                out, 1769,
                QStringLiteral("Foreign key '%1' references invalid column '%2' in referencing table '%3'.")
                    .arg(name, fk.row.columns[i], d.table.info.name));
        const meta::ColumnMeta* r = nullptr;
        for (const meta::ColumnMeta& rc : ref.columns)
            if (rc.info.name.compare(fk.refColumns[i], Qt::CaseInsensitive) == 0)
                r = &rc;
        if (!r)
            failConstraint(
                out, 1770,
                QStringLiteral("Foreign key '%1' references invalid column '%2' in referenced table '%3'.")
                    .arg(name, fk.refColumns[i], ref.info.name));
        if (r->info.type.id != c->info.type.id)
            failConstraint(
                out, 1778,
                QStringLiteral("Column '%1.%2' is not the same data type as referencing column '%3.%4' in "
                               "foreign key '%5'.")
                    .arg(ref.info.name, r->info.name, d.table.info.name, c->info.name, name));
    }
    bool matches = false;
    for (const QStringList& key : candidateKeys(ref))
        matches = matches || sameColumns(key, fk.refColumns);
    if (!matches)
        failConstraint(
            out, 1776,
            QStringLiteral("There are no primary or candidate keys in the referenced table '%1' that match "
                           "the referencing column list in the foreign key '%2'.")
                .arg(ref.info.display(), name));
    d.foreignKeys.push_back(fk);
}

void addColumnConstraints(const MessageSink& out, const meta::Place& p, Definition& d,
                          const ast::ColumnDef& c) {
    for (const ast::TableConstraint& k : c.constraints) {
        if (k.kind == ast::TableConstraint::Kind::Check) {
            addCheck(out, p, d, k, c.name);
            continue;
        }
        ast::TableConstraint copy;
        copy.kind = k.kind;
        copy.name = k.name;
        copy.clustered = k.clustered;
        copy.columns = k.columns.isEmpty() ? QStringList{c.name} : k.columns;
        copy.refTable = k.refTable;
        copy.refColumns = k.refColumns;
        copy.onDelete = k.onDelete;
        copy.onUpdate = k.onUpdate;
        addConstraint(out, p, d, copy, c.name);
    }
}

meta::ColumnMeta columnOf(Definition& d, const ast::ColumnDef& def) {
    meta::ColumnMeta c;
    c.info.name = def.name;
    c.info.columnId = int(d.table.columns.size()) + 1;
    if (findColumn(d, def.name))
        throw SqlError(
            2705, 16,
            QStringLiteral("Column names in each table must be unique. Column name '%1' in table '%2' is "
                           "specified more than once.")
                .arg(def.name, d.table.info.name));
    checkCollation(def.collation);
    if (def.rowGuidCol) // not kept anywhere: refused rather than dropped
        throw err::notSupported(QStringLiteral("ROWGUIDCOL"));
    if (def.computed) {
        const exprtext::SqliteExpr e =
            exprtext::toSqlite(*def.computed, columnTypes(d), QStringLiteral("a computed column"));
        c.info.computed = true;
        c.info.type = e.type;
        c.declaredType = e.type.toString();
        c.computedText = exprtext::definition(*def.computed);
        c.computedSqlite = e.text;
        c.persisted = def.persisted;
        c.info.nullable = true;
        return c;
    }
    const auto type = TypeSpec::fromName(def.type.name, def.type.args);
    if (!type)
        throw SqlError(2715, 16,
                       QStringLiteral("Column, parameter, or variable #%1: Cannot find data type %2.")
                           .arg(c.info.columnId)
                           .arg(def.type.name));
    c.info.type = *type;
    c.declaredType = def.type.display();
    c.info.nullable = def.nullable.value_or(true);
    if (def.nullable.value_or(false))
        d.declaredNull << def.name;
    if (def.identity) {
        if (d.table.info.identity)
            throw SqlError(
                2744, 16,
                QStringLiteral("Multiple identity columns specified for table '%1'. Only one identity "
                               "column per table is allowed.")
                    .arg(d.table.info.name));
        if (!identityType(*type) || def.nullable.value_or(false))
            throw SqlError(2749, 16,
                           QStringLiteral("Identity column '%1' must be of data type int, bigint, smallint, "
                                          "tinyint, or decimal or numeric with a scale of 0, and constrained "
                                          "to be nonnullable.")
                               .arg(def.name));
        identity::checkSupported(def.identitySeed, def.identityIncrement);
        c.info.identity = true;
        c.info.nullable = false;
        c.seed = def.identitySeed;
        c.increment = def.identityIncrement;
        d.table.info.identity = IdentityInfo{int(d.table.columns.size()), c.seed, c.increment};
    }
    return c;
}

} // namespace

void addColumn(const MessageSink& out, const meta::Place& p, Definition& d, const ast::ColumnDef& def) {
    d.table.columns.push_back(columnOf(d, def));
    d.table.info.columns.push_back(d.table.columns.back().info);
    if (def.defaultValue)
        addDefault(out, p, d, d.table.columns.back(), *def.defaultValue, def.defaultName);
    addColumnConstraints(out, p, d, def);
    d.table.info.columns.clear();
    for (const meta::ColumnMeta& c : d.table.columns)
        d.table.info.columns.push_back(c.info);
}

void addConstraint(const MessageSink& out, const meta::Place& p, Definition& d, const ast::TableConstraint& c,
                   const QString& column) {
    using K = ast::TableConstraint::Kind;
    switch (c.kind) {
    case K::PrimaryKey:
    case K::Unique:
        addKey(out, p, d, c);
        break;
    case K::ForeignKey:
        addForeignKey(out, p, d, c);
        break;
    case K::Check:
        addCheck(out, p, d, c, column);
        break;
    case K::Default: {
        const QString target = c.columns.value(0, column);
        meta::ColumnMeta* col = findColumn(d, target);
        if (!col)
            failConstraint(
                out, 1911,
                QStringLiteral("Column name '%1' does not exist in the target table or view.").arg(target));
        addDefault(out, p, d, *col, *c.expr, c.name);
        break;
    }
    }
    d.table.info.columns.clear();
    for (const meta::ColumnMeta& col : d.table.columns)
        d.table.info.columns.push_back(col.info);
}

Definition define(const MessageSink& out, const meta::Place& p, const QString& table,
                  const std::vector<ast::ColumnDef>& columns,
                  const std::vector<ast::TableConstraint>& constraints) {
    Definition d;
    d.table.info.name = table;
    d.table.info.database = p.database;
    d.table.info.kind = p.isTemp() ? TableInfo::Kind::TempTable : TableInfo::Kind::Table;
    d.table.info.sqliteName = p.qualify(table);
    int primaryKeys = 0;
    for (const ast::TableConstraint& k : constraints)
        primaryKeys += k.kind == ast::TableConstraint::Kind::PrimaryKey ? 1 : 0;
    for (const ast::ColumnDef& c : columns)
        for (const ast::TableConstraint& k : c.constraints)
            primaryKeys += k.kind == ast::TableConstraint::Kind::PrimaryKey ? 1 : 0;
    if (primaryKeys > 1)
        throw SqlError(
            8110, 16,
            QStringLiteral("Cannot add multiple PRIMARY KEY constraints to table '%1'.").arg(table));
    for (const ast::ColumnDef& c : columns)
        if (!c.computed)
            addColumn(out, p, d, c);
    for (const ast::ColumnDef& c : columns)
        if (c.computed)
            addColumn(out, p, d, c);
    // computed columns were added last for their types; give the columns their written order back
    std::vector<meta::ColumnMeta> ordered;
    for (const ast::ColumnDef& c : columns)
        ordered.push_back(*findColumn(d, c.name));
    int identityIndex = -1;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        ordered[i].info.columnId = int(i) + 1;
        if (ordered[i].info.identity)
            identityIndex = int(i);
    }
    d.table.columns = ordered;
    if (d.table.info.identity)
        d.table.info.identity->column = identityIndex;
    for (const ast::TableConstraint& k : constraints)
        addConstraint(out, p, d, k);
    d.table.info.columns.clear();
    for (const meta::ColumnMeta& c : d.table.columns)
        d.table.info.columns.push_back(c.info);
    return d;
}

Definition existing(const meta::TableMeta& t) {
    Definition d;
    d.table = t;
    return d;
}

} // namespace sqlstandin::tabledef

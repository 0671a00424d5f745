#include "engine/CatalogProcSupport.h"

#include "BatchOutput.h"
#include "Session.h"
#include "SqlError.h"
#include "engine/CatalogPlace.h"
#include "engine/NameResolution.h"

#include <algorithm>

namespace sqlstandin::catalogproc {

ProcParameter required(const char* name, TypeSpec type) {
    return ProcParameter{QLatin1String(name), type, false, std::nullopt};
}

ProcParameter optional(const char* name, TypeSpec type, SqlValue defaultValue) {
    if (defaultValue.isNull())
        defaultValue = SqlValue::null(type);
    return ProcParameter{QLatin1String(name), type, false, std::move(defaultValue)};
}

TypeSpec sysname() {
    return TypeSpec(TypeId::NVarChar, 128);
}

TypeSpec nvarchar(int length) {
    return TypeSpec(TypeId::NVarChar, length);
}

QString text(const ProcCall& call, std::size_t index) {
    const SqlValue& v = call.args[index].value;
    return v.isNull() ? QString() : v.toText();
}

qint64 number(const ProcCall& call, std::size_t index, qint64 fallback) {
    const SqlValue& v = call.args[index].value;
    return v.isNull() ? fallback : v.toInt();
}

void checkQualifier(const ProcCall& call, const QString& qualifier) {
    if (!qualifier.isEmpty() && qualifier.compare(call.session.database(), Qt::CaseInsensitive) != 0)
        throw SqlError(15250, 16,
                       QStringLiteral("The database name component of the object qualifier must be the name "
                                      "of the current database."));
}

bool nameMatches(const QString& name, const QString& pattern, bool usePattern) {
    if (pattern.isNull())
        return true;
    return usePattern ? likeMatch(name, pattern, u'\\', true)
                      : name.compare(pattern, Qt::CaseInsensitive) == 0;
}

bool ownerMatches(const QString& owner, bool pattern) {
    return nameMatches(QStringLiteral("dbo"), owner, pattern);
}

meta::Place currentPlace(ProcCall& call) {
    return placeFor(call.session, QString());
}

NamedObject namedObject(ProcCall& call, const QString& objname) {
    const ast::ObjectName n = parseObjectName(objname);
    meta::Place place = placeFor(call.session, n.isTemp() ? QStringLiteral("tempdb") : n.database);
    auto o = meta::objectByName(place, n.object);
    if (!o)
        throw SqlError(
            15009, 16,
            QStringLiteral("The object '%1' does not exist in database '%2' or is invalid for this "
                           "operation.")
                .arg(objname, place.database));
    return NamedObject{std::move(place), std::move(*o)};
}

std::vector<meta::TableMeta> userTables(const meta::Place& place) {
    std::vector<meta::TableMeta> tables;
    for (const meta::ObjectRow& o : meta::objects(place, QStringLiteral("type = 'U'")))
        if (auto t = meta::loadTableById(place, o.id))
            tables.push_back(std::move(*t));
    return tables;
}

void sendResult(ProcCall& call, const ResultSet& rs) {
    call.out.resultSet(rs);
    call.out.statementDone(call.session.state().noCount ? done::Final : done::Count, curcmd::Select,
                           rs.rows.size());
}

namespace {

int compareCell(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return compareText(a.toString(), b.toString());
    const qint64 x = a.toLongLong(), y = b.toLongLong();
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

void sortRows(std::vector<Row>& rows, const std::vector<int>& columns) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        for (int c : columns)
            if (const int d = compareCell(a[std::size_t(c)], b[std::size_t(c)]))
                return d < 0;
        return false;
    });
}

QVariant nullable(int value) {
    return value == -1 ? QVariant() : QVariant(value);
}

} // namespace sqlstandin::catalogproc

// Objects to SQL statements: literals by value kind, and the INSERT, UPDATE and DELETE statements
// of one object built from its published properties.
#include "mapping/moValueText.h"
#include "platform/CodePage.h"
#include "sysdata/moRTTIDataset.h"

namespace {

QString bracketed(const QString& AName) {
    return u'[' + QString(AName).replace(u']', QStringLiteral("]]")) + u']';
}

QString quoted(const QString& AText) {
    // A national literal only where a code page could narrow the text: plain ASCII stays '...'.
    bool ascii = true;
    for (const QChar c : AText)
        if (c.unicode() > 0x7F) {
            ascii = false;
            break;
        }
    const QString body = u'\'' + QString(AText).replace(u'\'', QStringLiteral("''")) + u'\'';
    return ascii ? body : u'N' + body;
}

QStringList splitNames(const QString& ACommaList) {
    QStringList names;
    for (const QString& name : ACommaList.split(u',', Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            names << name.trimmed();
    return names;
}

QVariant propertyValue(const QObject* AObject, const std::optional<QMetaProperty>& AProperty) {
    return AProperty ? AProperty->read(AObject) : QVariant();
}

} // namespace

QString TmoRTTIDataset::ValueAsSQL(const QVariant& AValue) {
    if (!AValue.isValid() || AValue.isNull())
        return QStringLiteral("NULL"); // an empty literal would break the statement
    switch (moTypeKind(AValue.metaType())) {
    case TmoTypeKind::String:
        if (AValue.typeId() == QMetaType::QByteArray)
            return quoted(orvo::codepage::decode(AValue.toByteArray()));
        return quoted(AValue.toString());
    case TmoTypeKind::Char:
        return quoted(AValue.toString());
    case TmoTypeKind::Boolean:
        return AValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case TmoTypeKind::Enumeration:
    case TmoTypeKind::Set:
        return QString::number(AValue.toLongLong());
    case TmoTypeKind::DateTime:
        if (!AValue.toDateTime().isValid())
            return QStringLiteral("NULL"); // '' would read as 1 January 1900
        return u'\'' + AValue.toDateTime().toString(QStringLiteral("yyyyMMdd HH:mm:ss")) + u'\'';
    case TmoTypeKind::Float:
        // SQL text never takes the regional separator: "12,5" would be two values.
        return QString::number(AValue.toDouble(), 'g', 15);
    case TmoTypeKind::Integer:
    case TmoTypeKind::Int64:
        return QString::number(AValue.toLongLong());
    default:
        return AValue.toString();
    }
}

QString TmoRTTIDataset::ObjectSQLInsert(const QObject* AObject, const QString& ATable,
                                        const QString& AExclude, bool AReturnIDValue, const QString& AIDField,
                                        const TmoRTTIObjectCache* FObjectCache) {
    if (!AObject)
        return {};
    TmoRTTIObjectCache* cache = const_cast<TmoRTTIObjectCache*>(FObjectCache);
    const auto owned = TmoRTTIObjectCache::CreateIfNotExists(AObject, cache);
    QStringList exclusions = splitNames(AExclude);
    if (AReturnIDValue && !AIDField.isEmpty())
        exclusions << AIDField;
    QStringList columns;
    QStringList values;
    for (int i = 0; i < cache->Count(); ++i) {
        const QString& name = cache->Names(i);
        if (exclusions.contains(name, Qt::CaseInsensitive))
            continue;
        columns << bracketed(name);
        values << ValueAsSQL(cache->Properties(i).read(AObject));
    }
    QString statement = QStringLiteral("INSERT INTO %1 ( %2 ) ").arg(bracketed(ATable), columns.join(u','));
    statement = QStringLiteral("%1 VALUES ( %2 )").arg(statement, values.join(u','));
    if (AReturnIDValue)
        statement = QStringLiteral("%1; SELECT CAST( SCOPE_IDENTITY() AS INT ) AS %2 ")
                        .arg(statement, bracketed(AIDField));
    return statement;
}

QString TmoRTTIDataset::ObjectSQLUpdate(const QObject* AObject, const QString& ATable,
                                        const QString& AIDField, const QStringList& AFields) {
    if (!AObject)
        return {};
    TmoRTTIObjectCache cache;
    cache.SetObjectClass(AObject->metaObject());
    return ObjectSQLUpdate(AObject, ATable, AIDField, AFields, cache);
}

QString TmoRTTIDataset::ObjectSQLUpdate(const QObject* AObject, const QString& ATable,
                                        const QString& AIDField, const QStringList& AFields,
                                        const TmoRTTIObjectCache& AObjectCache) {
    if (!AObject)
        return {};
    QStringList done;
    QStringList assignments;
    for (const QString& name : AFields) {
        const auto property = AObjectCache.GetProperty(name);
        if (!property || done.contains(name))
            continue;
        done << name;
        assignments << name + u'=' + ValueAsSQL(property->read(AObject));
    }
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3=%4")
        .arg(bracketed(ATable), assignments.join(u','), bracketed(AIDField),
             ValueAsSQL(propertyValue(AObject, AObjectCache.GetProperty(AIDField))));
}

QString TmoRTTIDataset::ObjectSQLDelete(const QObject* AObject, const QString& ATable,
                                        const QString& AIDField, const TmoRTTIObjectCache* AObjectCache) {
    if (!AObject)
        return {};
    TmoRTTIObjectCache* cache = const_cast<TmoRTTIObjectCache*>(AObjectCache);
    const auto owned = TmoRTTIObjectCache::CreateIfNotExists(AObject, cache);
    return QStringLiteral("DELETE FROM %1 WHERE %2 = %3")
        .arg(bracketed(ATable), bracketed(AIDField),
             ValueAsSQL(propertyValue(AObject, cache->GetProperty(AIDField))));
}

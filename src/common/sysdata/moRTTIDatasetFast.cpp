// Populating collections from result sets through two sorted caches built once per set, and
// result sets as comma-separated lines.
#include "runtime/moLogging.h"
#include "sysdata/moRTTIDataset.h"

#include <QMetaEnum>

using orvo::db::TField;
using orvo::db::TQuery;

void TmoDatasetFieldCache::SetDataset(TQuery* ADataset) {
    FDataset = ADataset;
    FFields.Clear();
    if (!ADataset)
        return;
    for (int i = 0; i < ADataset->FieldCount(); ++i)
        FFields.Add(ADataset->FieldDef(i).Name, i);
}

TField TmoDatasetFieldCache::Fields(int AIndex) const {
    return FDataset->Fields(FFields.Objects(AIndex));
}

std::optional<TField> TmoDatasetFieldCache::FindField(const QString& AFieldName) const {
    const int i = FFields.IndexOf(AFieldName);
    if (i < 0 || !FDataset)
        return std::nullopt;
    return Fields(i);
}

void moDatasetToObjectFast(TQuery* ADataset, QObject* AItem, const TmoDatasetFieldCache& AFieldCache,
                           const TmoObjectPropertyCache& APropertyCache) {
    if (!AItem || !ADataset)
        return;
    for (int i = 0; i < APropertyCache.Count(); ++i) {
        try {
            const QMetaProperty& property = APropertyCache.Property(i);
            if (moTypeKind(property.metaType()) == TmoTypeKind::Object)
                continue;
            const auto field = AFieldCache.FindField(APropertyCache.Strings(i));
            if (!field)
                continue;
            QVariant value = property.read(AItem);
            const QMetaEnum e = property.enumerator();
            SetValueFromField(*field, value, property.isEnumType() ? &e : nullptr);
            property.write(AItem, value);
        } catch (const std::exception& e) {
            GlobalDebugOutput(QStringLiteral("[moDatasetToObjectFast] Error: %s"),
                              QString::fromUtf8(e.what()));
        }
    }
}

void TmoRTTIDataset::CollectionPopulate(TCollectionBase* ACollection, TQuery* ADataset,
                                        const TmoRTTIDatasetAfterItemAdded& AAFterItemAdded) {
    if (!ACollection || !ADataset || !ADataset->Active())
        return;
    const TmoDatasetFieldCache fields(ADataset);
    TmoObjectPropertyCache properties;
    properties.SetCollectionItemClass(ACollection->ItemClass());
    for (ADataset->First(); !ADataset->Eof(); ADataset->Next()) {
        TCollectionItem* item = ACollection->AddItem();
        moDatasetToObjectFast(ADataset, item, fields, properties);
        if (AAFterItemAdded)
            AAFterItemAdded(item);
    }
}

namespace {

QString csvQuoted(const QString& AText, bool AQuoteBlanks) {
    bool quote = AText.contains(u',') || AText.contains(u'"');
    if (AQuoteBlanks)
        for (const QChar c : AText)
            quote = quote || c.unicode() <= 0x20;
    if (!quote)
        return AText;
    return u'"' + QString(AText).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Walks the rows with the given cache or one built for the set; ALine makes one row's line.
template <class Line>
void eachRow(TQuery* ADataset, const TmoDatasetFieldCache* AFieldCache, QStringList& AResult, Line ALine,
             bool AHeader) {
    if (!ADataset || !ADataset->Active())
        return;
    const TmoDatasetFieldCache own(AFieldCache ? nullptr : ADataset);
    const TmoDatasetFieldCache& cache = AFieldCache ? *AFieldCache : own;
    if (AHeader) {
        QStringList names;
        for (int i = 0; i < cache.Count(); ++i)
            names << csvQuoted(cache.Names(i), true);
        AResult << names.join(u',');
    }
    for (ADataset->First(); !ADataset->Eof(); ADataset->Next())
        AResult << ALine(cache);
}

// One row's line: the values, or the name=value entries, in the cache's order.
QString rowLine(const TmoDatasetFieldCache& ACache, bool ANamed) {
    QStringList entries;
    for (int i = 0; i < ACache.Count(); ++i) {
        const QString value = ACache.Fields(i).AsString();
        entries << csvQuoted(ANamed ? ACache.Names(i) + u'=' + value : value, false);
    }
    // A lone empty value would otherwise be an empty line.
    if (!ANamed && entries.size() == 1 && entries.front().isEmpty())
        return QStringLiteral("\"\"");
    return entries.join(u',');
}

} // namespace

void TmoRTTIDataset::DatasetToCSV(TQuery* ADataset, QStringList& AResult,
                                  const TmoDatasetFieldCache* AFieldCache) {
    eachRow(
        ADataset, AFieldCache, AResult,
        [](const TmoDatasetFieldCache& cache) { return rowLine(cache, false); }, true);
}

void TmoRTTIDataset::DatasetToCSNV(TQuery* ADataset, QStringList& AResult,
                                   const TmoDatasetFieldCache* AFieldCache) {
    eachRow(
        ADataset, AFieldCache, AResult,
        [](const TmoDatasetFieldCache& cache) { return rowLine(cache, true); }, false);
}

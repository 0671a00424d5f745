/*
 * Builds sorted property lists from a class's published properties and answers name lookups
 * against them. Both caches fill through moFillPropertyList and search through the same find
 * helper, so a lookup matches the stored name, raw or cleaned, exactly and case included. A class
 * has to be set before lookups mean anything; until then every lookup yields nothing.
 */
#include "mapping/moRTTICache.h"

void moFillPropertyList(TmoSortedStringList<QMetaProperty>& AList, const QMetaObject* AClass,
                        bool ACleanNames) {
    const QList<QMetaProperty> properties = moClassProperties(AClass);
    for (const QMetaProperty& property : properties) {
        const QString name = QLatin1String(property.name());
        // Add ignores a name already in the list, so when two property names clean to the same
        // node name only the first in declaration order is kept.
        AList.Add(ACleanNames ? RTTI_Clean_NodeName(name) : name, property);
    }
}

namespace {
std::optional<QMetaProperty> find(const TmoSortedStringList<QMetaProperty>& AList, const QString& AName) {
    const int index = AList.IndexOf(AName);
    if (index < 0)
        return std::nullopt;
    return AList.Objects(index);
}
} // namespace

void TmoRTTIObjectCache::SetObjectClass(const QMetaObject* AClass) {
    // The class pointer is replaced even by nullptr, but the property list is never cleared, so
    // names from an earlier class stay in the list.
    FObjectClass = AClass;
    if (AClass)
        moFillPropertyList(FProperties, AClass, FCleanPropertyName);
}

std::optional<QMetaProperty> TmoRTTIObjectCache::GetProperty(const QString& AName) const {
    return find(FProperties, AName);
}

void TmoRTTIObjectCache::GetValue(const QObject* AInstance, const QString& AName, QVariant& AValue) const {
    if (!AInstance)
        return;
    // An unknown name, or a cache that was never given a class, leaves AValue as the caller set
    // it.
    if (const auto property = GetProperty(AName))
        AValue = property->read(AInstance);
}

std::unique_ptr<TmoRTTIObjectCache> TmoRTTIObjectCache::CreateIfNotExists(const QObject* AInstance,
                                                                          TmoRTTIObjectCache*& AObjectCache) {
    // A null instance also returns nullptr and leaves AObjectCache null, so callers must check the
    // pointer as well as the result.
    if (AObjectCache || !AInstance)
        return nullptr;
    auto cache = std::make_unique<TmoRTTIObjectCache>();
    cache->SetCleanPropertyName(true);
    cache->SetObjectClass(AInstance->metaObject());
    // The raw pointer stays valid only while the caller holds the returned unique_ptr.
    AObjectCache = cache.get();
    return cache;
}

void TmoObjectPropertyCache::SetCollectionItemClass(const QMetaObject* AClass) {
    // Fills the inherited list itself; names are cleaned unless the flag was switched off, since
    // it starts true.
    if (AClass)
        moFillPropertyList(*this, AClass, FCleanPropertyName);
}

std::optional<QMetaProperty> TmoObjectPropertyCache::GetProperty(const QString& APropertyName) const {
    return find(*this, APropertyName);
}

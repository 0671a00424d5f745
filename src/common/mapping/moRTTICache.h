#pragma once
// Property caches: the published properties of a class, resolved once and looked up by name in
// logarithmic time. Names are kept in ordinal, case-sensitive order, raw or cleaned by
// RTTI_Clean_NodeName; a lookup matches the stored name exactly, case included.
#include "mapping/moRTTI.h"
#include "mapping/moSortedStringList.h"

#include <memory>
#include <optional>

// Adds the published properties of the class to the list in declaration order (a name already
// present is not added again).
void moFillPropertyList(TmoSortedStringList<QMetaProperty>& AList, const QMetaObject* AClass,
                        bool ACleanNames);

class TmoRTTIObjectCache {
public:
    TmoRTTIObjectCache() = default;

    bool CleanPropertyName() const { return FCleanPropertyName; }
    void SetCleanPropertyName(bool AValue) { FCleanPropertyName = AValue; }

    const QMetaObject* ObjectClass() const { return FObjectClass; }
    // Fills the cache with the class's properties; setting a class again adds to what is there.
    void SetObjectClass(const QMetaObject* AClass);

    int Count() const { return FProperties.Count(); }
    const QString& Names(int AIndex) const { return FProperties.Strings(AIndex); }
    const QMetaProperty& Properties(int AIndex) const { return FProperties.Objects(AIndex); }

    std::optional<QMetaProperty> GetProperty(const QString& AName) const;
    // Reads the named property of the instance into AValue; leaves AValue alone when there is none.
    void GetValue(const QObject* AInstance, const QString& AName, QVariant& AValue) const;

    // When AObjectCache is already set: returns nullptr and changes nothing. Otherwise creates a
    // cache with clean names for the instance's class, points AObjectCache at it and returns it:
    // the caller owns it.
    static std::unique_ptr<TmoRTTIObjectCache> CreateIfNotExists(const QObject* AInstance,
                                                                 TmoRTTIObjectCache*& AObjectCache);

private:
    bool FCleanPropertyName = false;
    const QMetaObject* FObjectClass = nullptr;
    TmoSortedStringList<QMetaProperty> FProperties;
};

// The property list of a collection's item class, with clean names from the start.
class TmoObjectPropertyCache : public TmoSortedStringList<QMetaProperty> {
public:
    TmoObjectPropertyCache() = default;

    bool CleanPropertyName() const { return FCleanPropertyName; }
    void SetCleanPropertyName(bool AValue) { FCleanPropertyName = AValue; }

    void SetCollectionItemClass(const QMetaObject* AClass);
    std::optional<QMetaProperty> GetProperty(const QString& APropertyName) const;
    const QMetaProperty& Property(int AIndex) const { return Objects(AIndex); }

private:
    bool FCleanPropertyName = true;
};

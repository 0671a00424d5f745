/*
 * Applies parallel name/value lists to an object's properties. Every entry point ends in
 * updateLoop, which checks the lists, resolves each name through a lookup function and hands the
 * property and its value to an apply step: storeTagged for tagged variants, moPropertyFromText for
 * texts. Names are resolved either by moFindPropertyIgnoreCase (moUpdateObject) or through a
 * TmoRTTIObjectCache, built for the call from raw names when the caller gives none.
 */
#include "mapping/moRTTIObjectUtils.h"

#include "mapping/moValueText.h"

#include <functional>
#include <optional>

namespace {

// The value that replaces the current one: the tagged value when its tag is one that is taken over.
QVariant takeOver(const QVariant& ACurrent, const QVariant& ATagged) {
    // Example: a QVariant holding a QDate is not among these tags, so the property's own current
    // value is returned and stored back unchanged.
    switch (ATagged.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::QByteArray:
        return ATagged;
    default:
        return ACurrent;
    }
}

using Lookup = std::function<std::optional<QMetaProperty>(const QString&)>;

template <typename TValues, typename TApply>
void updateLoop(QObject* AObject, const QStringList& ANames, const TValues& AValues, const Lookup& ALookup,
                TApply AApply) {
    // A length mismatch applies nothing at all, not even the pairs the two lists share.
    if (!AObject || ANames.size() != AValues.size())
        return;
    for (qsizetype i = 0; i < ANames.size(); ++i)
        if (const auto property = ALookup(ANames[i]))
            AApply(*property, AValues[i]);
}

Lookup cacheLookup(const TmoRTTIObjectCache& ACache) {
    // The lambda captures the cache by reference, so the returned Lookup must not outlive ACache.
    return [&ACache](const QString& name) { return ACache.GetProperty(name); };
}

void storeTagged(QObject* AObject, const QMetaProperty& AProperty, const QVariant& AValue) {
    // The current value is read first so that takeOver has a value to fall back on.
    QVariant value = takeOver(AProperty.read(AObject), AValue);
    // Only the QByteArray-to-QString pair is converted here; any other type mismatch goes to
    // moStoreProperty as it is.
    if (value.metaType().id() == QMetaType::QByteArray && AProperty.metaType().id() == QMetaType::QString)
        value = moValueText(value); // 8-bit text into a string property
    moStoreProperty(AObject, AProperty, value);
}

// A cache of the raw published names of the object's class.
TmoRTTIObjectCache rawCache(const QObject* AObject) {
    TmoRTTIObjectCache cache;
    // The clean-name flag stays false, so names are matched exactly as declared, case included.
    cache.SetObjectClass(AObject->metaObject());
    return cache;
}

} // namespace

void moUpdateObject(QObject* AObject, const QStringList& ANames, const QVariantList& AValues) {
    updateLoop(
        AObject, ANames, AValues,
        [AObject](const QString& name) -> std::optional<QMetaProperty> {
            QMetaProperty property;
            // This lookup reaches public (STORED false) properties too, which the cache-based
            // routines cannot find.
            if (!moFindPropertyIgnoreCase(AObject, name, &property))
                return std::nullopt;
            return property;
        },
        [AObject](const QMetaProperty& property, const QVariant& value) {
            storeTagged(AObject, property, value);
        });
}

void TmoRTTIObjectUtils::UpdateObjectProperties(QObject* AObject, const QStringList& ANames,
                                                const QVariantList& AValues) {
    if (AObject)
        UpdateObjectProperties(rawCache(AObject), AObject, ANames, AValues);
}

void TmoRTTIObjectUtils::UpdateObjectProperties(const TmoRTTIObjectCache& ACache, QObject* AObject,
                                                const QStringList& ANames, const QVariantList& AValues) {
    updateLoop(AObject, ANames, AValues, cacheLookup(ACache),
               [AObject](const QMetaProperty& property, const QVariant& value) {
                   storeTagged(AObject, property, value);
               });
}

void TmoRTTIObjectUtils::UpdateObjectPropertiesFromString(QObject* AObject, const QStringList& ANames,
                                                          const QStringList& AValues) {
    if (AObject)
        UpdateObjectPropertiesFromString(rawCache(AObject), AObject, ANames, AValues);
}

void TmoRTTIObjectUtils::UpdateObjectPropertiesFromString(const TmoRTTIObjectCache& ACache, QObject* AObject,
                                                          const QStringList& ANames,
                                                          const QStringList& AValues) {
    updateLoop(AObject, ANames, AValues, cacheLookup(ACache),
               [AObject](const QMetaProperty& property, const QString& text) {
                   // Each text is parsed against the property's current value, so an unknown
                   // Boolean or enumeration identifier keeps that value; a failed store is not
                   // reported.
                   moPropertyFromText(AObject, property, text);
               });
}

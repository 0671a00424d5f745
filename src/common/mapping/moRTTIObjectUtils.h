#pragma once
// Setting several properties at once from name/value lists. Values are tagged by their QVariant
// type: int, bool, double, QString, QByteArray (8-bit text in the code page) and qlonglong are
// taken over; a value of any other type leaves the property's current value. When the two lists
// differ in length nothing happens. A name that finds no property is skipped.
#include "mapping/moRTTICache.h"

#include <QStringList>
#include <QVariantList>

// Names matched without regard to case, published and public properties alike.
void moUpdateObject(QObject* AObject, const QStringList& ANames, const QVariantList& AValues);

class TmoRTTIObjectUtils {
public:
    // Names matched exactly (case included) against a cache of raw published names, built for the
    // object's class or passed in by the caller.
    static void UpdateObjectProperties(QObject* AObject, const QStringList& ANames,
                                       const QVariantList& AValues);
    static void UpdateObjectProperties(const TmoRTTIObjectCache& ACache, QObject* AObject,
                                       const QStringList& ANames, const QVariantList& AValues);
    // The same with texts, each converted by the property's kind (TmoRTTI::ValueFromString).
    static void UpdateObjectPropertiesFromString(QObject* AObject, const QStringList& ANames,
                                                 const QStringList& AValues);
    static void UpdateObjectPropertiesFromString(const TmoRTTIObjectCache& ACache, QObject* AObject,
                                                 const QStringList& ANames, const QStringList& AValues);
};

#pragma once
// What the XML mapper needs from a collection: an ordered, owning list of items of one QObject
// item class to which new items can be appended. A collection class derives from QObject and from
// this interface; the mapper finds it with dynamic_cast, writes one element per item after the
// collection's own properties, and on reading clears the collection and appends one item per
// matching element.
#include <QObject>

class ImoMappableCollection {
public:
    virtual ~ImoMappableCollection() = default;

    // The class of the items (their published properties are what is written and read).
    virtual const QMetaObject* ItemClass() const = 0;
    virtual int ItemCount() const = 0;
    virtual QObject* ItemAt(int AIndex) const = 0;
    virtual void ClearItems() = 0;
    // Appends a new, default item owned by the collection and returns it.
    virtual QObject* AppendItem() = 0;
};

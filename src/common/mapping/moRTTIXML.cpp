/*
 * Walks an object's properties to build or read a TmoXMLNode tree. writeObject and readObject form
 * the shared core: entriesFor picks the property list (declaration order for the plain routines,
 * the cache's sorted order for TmoRTTISimpleXML), each entry maps to a child element, object
 * references recurse, and string lists and collections add their elements after the properties.
 * The file and stream entry points build or parse the whole document in memory and report failures
 * as orvo::Exception.
 */
#include "mapping/moRTTIXML.h"

#include "mapping/moValueText.h"
#include "platform/Exception.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Which order an object's properties are written in: declaration order (the routines) or the
// sorted order of a property cache (TmoRTTISimpleXML).
enum class TFamily { Routines, Cached };

struct TPropertyEntry {
    QString ElementName;
    QMetaProperty Property;
};

std::vector<TPropertyEntry> declarationEntries(const QMetaObject* AClass) {
    std::vector<TPropertyEntry> entries;
    const QList<QMetaProperty> properties = moClassProperties(AClass);
    for (const QMetaProperty& property : properties)
        entries.push_back({RTTI_Clean_NodeName(QLatin1String(property.name())), property});
    return entries;
}

std::vector<TPropertyEntry> cacheEntries(const QObject* AObject, TmoRTTIObjectCache* ACache) {
    // When no cache was passed, owned holds the one created here and frees it at return, after the
    // entries have been copied out; ACache is a local copy of the pointer and now points at it.
    const auto owned = TmoRTTIObjectCache::CreateIfNotExists(AObject, ACache);
    std::vector<TPropertyEntry> entries;
    for (int i = 0; i < ACache->Count(); ++i)
        entries.push_back({RTTI_Clean_NodeName(ACache->Names(i)), ACache->Properties(i)});
    return entries;
}

std::vector<TPropertyEntry> entriesFor(const QObject* AObject, TFamily AFamily, TmoRTTIObjectCache* ACache) {
    // The Routines family ignores ACache and always reads the object's own class.
    return AFamily == TFamily::Routines ? declarationEntries(AObject->metaObject())
                                        : cacheEntries(AObject, ACache);
}

const ImoMappableCollection* asCollection(const QObject* AObject) {
    // A cross-cast from QObject to the collection interface; it yields nullptr for objects that do
    // not implement it.
    return dynamic_cast<const ImoMappableCollection*>(AObject);
}

QString itemNodeName(const QObject* ACollection) {
    const QString itemClass = moClassName(asCollection(ACollection)->ItemClass());
    // The cleaned item class name is only the default; the returned name is whatever
    // moGetItemNodeName gives back for the collection.
    return moGetItemNodeName(ACollection, RTTI_Clean_ClassName(RTTI_Clean_NodeName(itemClass)));
}

void writeObject(const QObject* AObject, TmoXMLNode* ANode, TFamily AFamily, TmoRTTIObjectCache* ACache);

void writeItems(const QObject* ACollection, TmoXMLNode* ANode, TFamily AFamily) {
    const ImoMappableCollection* collection = asCollection(ACollection);
    const QString name = itemNodeName(ACollection);
    // One cache for every item (only the sorted family needs one).
    TmoRTTIObjectCache cache;
    cache.SetCleanPropertyName(true);
    // The cache is filled from the declared item class, so in the Cached family every item is
    // written with that class's properties, even an item of a derived class, because
    // CreateIfNotExists keeps a cache that is already given. The Routines family uses each item's
    // own class.
    cache.SetObjectClass(collection->ItemClass());
    for (int i = 0; i < collection->ItemCount(); ++i)
        if (const QObject* item = collection->ItemAt(i))
            writeObject(item, ANode->AddChild(name), AFamily, &cache);
}

void writeObject(const QObject* AObject, TmoXMLNode* ANode, TFamily AFamily, TmoRTTIObjectCache* ACache) {
    for (const TPropertyEntry& entry : entriesFor(AObject, AFamily, ACache)) {
        if (moTypeKind(entry.Property.metaType()) == TmoTypeKind::Object) {
            TmoXMLNode* child = ANode->AddChild(entry.ElementName);
            // A null reference still gets an empty element, so the set of elements does not depend
            // on whether the reference is set.
            if (const QObject* referenced = moReferencedObject(AObject, entry.Property))
                writeObject(referenced, child, AFamily, nullptr);
        } else {
            ANode->AddChild(entry.ElementName, moPropertyText(AObject, entry.Property));
        }
    }
    // The Text element comes after the property elements.
    if (const auto* list = qobject_cast<const TStringList*>(AObject))
        TmoRTTISimpleXML::StringListToXMLNode(list, ANode);
    if (asCollection(AObject))
        writeItems(AObject, ANode, AFamily);
}

void readObject(QObject* AObject, const TmoXMLNode* ANode, TFamily AFamily, TmoRTTIObjectCache* ACache) {
    for (const TPropertyEntry& entry : entriesFor(AObject, AFamily, ACache)) {
        const TmoXMLNode* child = ANode->FindChild(entry.ElementName);
        // A property with no matching element keeps its current value.
        if (!child)
            continue;
        if (moTypeKind(entry.Property.metaType()) == TmoTypeKind::Object) {
            // A null reference is skipped; referenced objects are filled in place and never
            // created.
            if (QObject* referenced = moReferencedObject(AObject, entry.Property))
                readObject(referenced, child, AFamily, nullptr);
        } else {
            moPropertyFromText(AObject, entry.Property, child->Value());
        }
    }
    if (auto* list = qobject_cast<TStringList*>(AObject))
        TmoRTTISimpleXML::XMLNodeToStringList(ANode, list);
    if (asCollection(AObject))
        TmoRTTISimpleXML::XMLNodeToCollectionItems(ANode, AObject);
}

QString rootName(const QObject* AObject) {
    return RTTI_Clean_ClassName(moClassName(AObject->metaObject()));
}

void requireObject(const QObject* AObject, const char* ARoutine) {
    if (!AObject)
        throw orvo::Exception(QStringLiteral("[%1] AObject is nil").arg(QLatin1String(ARoutine)));
}

} // namespace

void ObjectToXMLNode(const QObject* AObject, TmoXMLNode* ANode) {
    if (AObject && ANode)
        writeObject(AObject, ANode, TFamily::Routines, nullptr);
}

void XMLNodeToObject(QObject* AObject, const TmoXMLNode* ANode) {
    if (AObject && ANode)
        readObject(AObject, ANode, TFamily::Routines, nullptr);
}

void ObjectToXMLFile(const QObject* AObject, const QString& AFileName) {
    requireObject(AObject, "ObjectToXMLFile");
    TmoXMLNode root(rootName(AObject));
    ObjectToXMLNode(AObject, &root);
    const QByteArray bytes = moXMLDocumentToBytes(root);
    // Written beside the old file and renamed over it, so a failure never leaves half a document.
    QSaveFile file(AFileName);
    // A failed open, a short write or a failed commit all throw; without a commit QSaveFile
    // discards its temporary file, so the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw orvo::Exception(
            QStringLiteral("Cannot write the file %1: %2").arg(AFileName, file.errorString()));
}

void XMLFileToObject(QObject* AObject, const QString& AFileName) {
    requireObject(AObject, "XMLFileToObject");
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw orvo::Exception(
            QStringLiteral("Cannot open the file %1: %2").arg(AFileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    std::unique_ptr<TmoXMLNode> root;
    // The parse finishes before the object is touched, so a parse failure leaves the object
    // unchanged; the error is raised again with the file name in front.
    try {
        root = moXMLDocumentFromBytes(bytes);
    } catch (const orvo::Exception& e) {
        throw orvo::Exception(QStringLiteral("%1: %2").arg(AFileName, e.Message()));
    }
    // The file routines use declaration order (the Routines family), not the cached one.
    XMLNodeToObject(AObject, root.get());
}

void RTTI_Set_Value(const QString& AData, QVariant& AValue) {
    TmoRTTI::ValueFromString(AData, AValue);
}

void TmoRTTISimpleXML::ObjectToXMLNode(const QObject* AObject, TmoXMLNode* ANode,
                                       TmoRTTIObjectCache* AObjectCache) {
    if (AObject && ANode)
        writeObject(AObject, ANode, TFamily::Cached, AObjectCache);
}

void TmoRTTISimpleXML::XMLNodeToObject(const TmoXMLNode* ANode, QObject* AObject,
                                       TmoRTTIObjectCache* AObjectCache) {
    if (AObject && ANode)
        readObject(AObject, ANode, TFamily::Cached, AObjectCache);
}

void TmoRTTISimpleXML::StringListToXMLNode(const TStringList* AList, TmoXMLNode* ANode) {
    if (AList && ANode)
        ANode->AddChild(QStringLiteral("Text"), AList->Text());
}

void TmoRTTISimpleXML::XMLNodeToStringList(const TmoXMLNode* ANode, TStringList* AList) {
    if (!AList || !ANode)
        return;
    if (const TmoXMLNode* text = ANode->FindChild(QStringLiteral("Text")))
        AList->SetText(text->Value());
}

void TmoRTTISimpleXML::CollectionItemsToXMLNode(const QObject* AList, TmoXMLNode* ANode) {
    if (AList && ANode && asCollection(AList))
        writeItems(AList, ANode, TFamily::Cached);
}

void TmoRTTISimpleXML::XMLNodeToCollectionItems(const TmoXMLNode* ANode, QObject* AList) {
    auto* collection = dynamic_cast<ImoMappableCollection*>(AList);
    if (!ANode || !collection)
        return;
    // The items are cleared before the elements are checked, so a node with no matching children
    // leaves the collection empty.
    collection->ClearItems();
    TmoRTTIObjectCache cache;
    cache.SetCleanPropertyName(true);
    cache.SetObjectClass(collection->ItemClass());
    const QString name = itemNodeName(AList);
    for (int i = 0; i < ANode->ChildCount(); ++i) {
        const TmoXMLNode* child = ANode->Child(i);
        // Children with other names are skipped; a name that differs only in case still counts as
        // an item.
        if (QString::compare(child->Name(), name, Qt::CaseInsensitive) != 0)
            continue;
        // When AppendItem gives nullptr, that element is skipped and no item is read from it.
        if (QObject* item = collection->AppendItem())
            readObject(item, child, TFamily::Cached, &cache);
    }
}

void TmoRTTISimpleXML::ObjectToXMLStream(const QObject* AObject, QIODevice& AStream) {
    requireObject(AObject, "TmoRTTISimpleXML.ObjectToXMLStream");
    // Unlike ObjectToXMLFile, the root name goes through moGetObjectNodeName, with the cleaned
    // class name as the default.
    TmoXMLNode root(moGetObjectNodeName(AObject, rootName(AObject)));
    // Inside the class this unqualified call resolves to the member, so streams use the Cached
    // family.
    ObjectToXMLNode(AObject, &root);
    const QByteArray bytes = moXMLDocumentToBytes(root);
    // A short write throws, but whatever bytes were already written stay on the device.
    if (AStream.write(bytes) != bytes.size())
        throw orvo::Exception(QStringLiteral("Cannot write the XML document: %1").arg(AStream.errorString()));
}

void TmoRTTISimpleXML::XMLStreamToObject(QObject* AObject, QIODevice& AStream) {
    requireObject(AObject, "TmoRTTISimpleXML.XMLStreamToObject");
    // Parse errors propagate as they are, without a file name; the device is read from its current
    // position to the end.
    const auto root = moXMLDocumentFromBytes(AStream.readAll());
    XMLNodeToObject(root.get(), AObject);
}

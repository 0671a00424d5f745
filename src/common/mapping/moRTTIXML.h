#pragma once
// Objects to XML and back by their published properties, without per-class code.
//
// One child element per published property, named by RTTI_Clean_NodeName of the property name;
// an object reference becomes an element holding the referenced object's properties (the mapper
// fills referenced objects in place and never creates, replaces or frees them); a string list
// (TStringList or a class derived from it) adds a "Text" element; a collection
// (ImoMappableCollection) adds one element per item. Reading matches element names without regard
// to case; missing and extra elements are not errors. The root element of a document is the class
// name without its leading "T".
//
// Two families over the same rules: the routines below write properties in declaration order;
// TmoRTTISimpleXML writes them in the order of its property cache (ordinal, case-sensitive order of
// the names). Each reads what the other writes. Failures raise orvo::Exception; a document that
// does not parse leaves the object untouched.
#include "mapping/moMappableCollection.h"
#include "mapping/moRTTICache.h"
#include "mapping/moStringList.h"
#include "mapping/moXML.h"

#include <QIODevice>

void ObjectToXMLNode(const QObject* AObject, TmoXMLNode* ANode);
void XMLNodeToObject(QObject* AObject, const TmoXMLNode* ANode);
// Builds the whole document in memory, then replaces the file in one step.
void ObjectToXMLFile(const QObject* AObject, const QString& AFileName);
// Reads and parses the whole file before the object is touched; the root's name is not checked.
void XMLFileToObject(QObject* AObject, const QString& AFileName);
void RTTI_Set_Value(const QString& AData, QVariant& AValue);

class TmoRTTISimpleXML {
public:
    // Without a cache, one with clean names is built for the object's class for the call.
    static void ObjectToXMLNode(const QObject* AObject, TmoXMLNode* ANode,
                                TmoRTTIObjectCache* AObjectCache = nullptr);
    static void XMLNodeToObject(const TmoXMLNode* ANode, QObject* AObject,
                                TmoRTTIObjectCache* AObjectCache = nullptr);

    static void StringListToXMLNode(const TStringList* AList, TmoXMLNode* ANode);
    static void XMLNodeToStringList(const TmoXMLNode* ANode, TStringList* AList);

    static void CollectionItemsToXMLNode(const QObject* AList, TmoXMLNode* ANode);
    static void XMLNodeToCollectionItems(const TmoXMLNode* ANode, QObject* AList);

    // The document at the device's current position / parsed from its current position to the end.
    static void ObjectToXMLStream(const QObject* AObject, QIODevice& AStream);
    static void XMLStreamToObject(QObject* AObject, QIODevice& AStream);
};

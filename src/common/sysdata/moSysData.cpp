#include "sysdata/moSysData.h"

#include "database/moDatabaseManager.h"
#include "mapping/moRTTI.h"
#include "sysdata/moRTTIDataset.h"

TSysDataObject::TSysDataObject(QObject* parent)
    : QObject(parent), FSysDataCollection(std::make_unique<TmoSysDataCollection>()) {}

TSysDataObject::~TSysDataObject() = default; // value fields are children of the object

std::optional<SysDataAttribute> TSysDataObject::GetSysDatAttr(const QMetaProperty& AProperty) const {
    for (const SysDataProperty& entry : SysDataAttributes())
        if (qstrcmp(entry.Property, AProperty.name()) == 0)
            return entry.Attribute;
    return std::nullopt;
}

void TSysDataObject::BuildDictionary() {
    FDictionary.clear();
    const QList<SysDataProperty> table = SysDataAttributes();
    for (const QMetaProperty& p : moClassProperties(metaObject())) {
        for (const SysDataProperty& entry : table) {
            if (qstrcmp(entry.Property, p.name()) != 0)
                continue;
            if (FDictionary.contains(entry.Attribute.Item))
                throw orvo::Exception(
                    QStringLiteral("The SysData item \"%1\" is declared twice in %2")
                        .arg(entry.Attribute.Item, QString::fromLatin1(metaObject()->className())));
            FDictionary.insert(entry.Attribute.Item, QString::fromLatin1(p.name()));
        }
    }
}

TGenericValue* TSysDataObject::ValueOf(const QString& APropertyName) const {
    QMetaProperty p;
    if (!moFindPropertyIgnoreCase(this, APropertyName, &p))
        return nullptr;
    return qobject_cast<TGenericValue*>(moReferencedObject(this, p));
}

void TSysDataObject::Initialise() {
    for (const SysDataProperty& entry : SysDataAttributes())
        if (TGenericValue* v = ValueOf(QString::fromLatin1(entry.Property)))
            v->SetAsString(entry.Attribute.DefaultValue);
}

void TSysDataObject::Populate(const QString& AClass) {
    TmoDBManager::TQueryPtr set;
    if (FDBManager)
        FDBManager->OpenQuery(QStringLiteral("SELECT * FROM [SysData] WHERE [Class] = '%s' "),
                              {moSQLText(AClass)}, set);
    if (!set || !set->Active())
        throw orvo::Exception(QStringLiteral("Dataset is not active"));
    const int first = FSysDataCollection->Count();
    DatasetToCollection(FSysDataCollection.get(), set.get());
    for (int i = first; i < FSysDataCollection->Count(); ++i) {
        const TmoSysDataCollectionItem* row = FSysDataCollection->Items(i);
        SetProp(row->Item(), row->Value());
    }
}

void TSysDataObject::SetProp(const QString& ADBItem, const QString& ADBValue) {
    try {
        const auto it = FDictionary.constFind(ADBItem);
        if (it == FDictionary.constEnd())
            return;
        if (TGenericValue* v = ValueOf(*it))
            v->SetAsString(ADBValue);
    } catch (...) {
        // A value that cannot be stored leaves the default, as for an unknown item.
    }
}

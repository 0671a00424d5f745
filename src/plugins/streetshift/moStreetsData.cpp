#include "moStreetsData.h"

#include "mapping/moRTTIXML.h"

TGridRef::TGridRef(TCollectionBase* Collection) : TmoAdvCollectionItem(Collection) {}
TSuburb::TSuburb(TCollectionBase* Collection) : TmoAdvCollectionItem(Collection) {}
TStreetNames::TStreetNames(TCollectionBase* Collection) : TmoAdvCollectionItem(Collection) {}
TStreet::TStreet(TCollectionBase* Collection) : TmoAdvCollectionItem(Collection) {}

TGridRefList::TGridRefList(QObject* AParent)
    : TIDKeyedList<TGridRef>(TmoAdvAttributes::Of<TGridRefList>(), AParent) {}
TSuburbList::TSuburbList(QObject* AParent)
    : TIDKeyedList<TSuburb>(TmoAdvAttributes::Of<TSuburbList>(), AParent) {}
TStreetNamesList::TStreetNamesList(QObject* AParent)
    : TIDKeyedList<TStreetNames>(TmoAdvAttributes::Of<TStreetNamesList>(), AParent) {}
TStreetList::TStreetList(QObject* AParent)
    : TIDKeyedList<TStreet>(TmoAdvAttributes::Of<TStreetList>(), AParent) {}

TStreetsDatastore::TStreetsDatastore(QObject* AParent)
    : QObject(AParent), FStreetsList(nullptr), FSuburbList(nullptr), FStreetNamesList(nullptr),
      FGridRefList(new TGridRefList(this)), FCustomerList(nullptr) {
    FSuburbList = new TSuburbList(this);
    FStreetNamesList = new TStreetNamesList(this);
    FStreetsList = new TStreetList(this);
    FCustomerList = new TCustomerList(this);
}

TStreetsDatastore::~TStreetsDatastore() = default;

void TStreetsDatastore::Clear() {
    FGridRefList->ClearItems();
    FSuburbList->ClearItems();
    FStreetNamesList->ClearItems();
    FStreetsList->ClearItems();
    FCustomerList->ClearItems();
}

void TStreetsDatastore::RebuildIndexes() {
    FGridRefList->RebuildIndex();
    FSuburbList->RebuildIndex();
    FStreetNamesList->RebuildIndex();
    FStreetsList->RebuildIndex();
    FCustomerList->RebuildIndex();
}

void TStreetsDatastore::LoadFromFile(const QString& AFilename) {
    XMLFileToObject(this, AFilename);
    RebuildIndexes();
}

void TStreetsDatastore::SaveToFile(const QString& AFilename) const {
    ObjectToXMLFile(this, AFilename);
}

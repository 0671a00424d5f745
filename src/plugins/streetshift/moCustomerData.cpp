#include "moCustomerData.h"

TCustomer::TCustomer(TCollectionBase* Collection) : TmoAdvCollectionItem(Collection) {}

TCustomerList::TCustomerList(QObject* AParent)
    : TIDKeyedList<TCustomer>(TmoAdvAttributes::Of<TCustomerList>(), AParent) {}

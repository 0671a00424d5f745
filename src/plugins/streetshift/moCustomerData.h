#pragma once
// Customers of the Orvo database as the street shifter carries them: active customers only, each
// linked to its street (StreetLink 0 when it has none).
#include "moKeyedList.h"

class TCustomer : public TmoAdvCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int InvLink READ InvLink WRITE SetInvLink)
    Q_PROPERTY(QString TELEPHONE READ TELEPHONE WRITE SetTELEPHONE)
    Q_PROPERTY(QString FAX READ FAX WRITE SetFAX)
    Q_PROPERTY(QString emailAddress READ emailAddress WRITE SetemailAddress)
    Q_PROPERTY(QString LASTNAME READ LASTNAME WRITE SetLASTNAME)
    Q_PROPERTY(QString FIRSTNAME READ FIRSTNAME WRITE SetFIRSTNAME)
    Q_PROPERTY(QString FLAT READ FLAT WRITE SetFLAT)
    Q_PROPERTY(QString ADDRESS2 READ ADDRESS2 WRITE SetADDRESS2)
    Q_PROPERTY(QString STREETNO READ STREETNO WRITE SetSTREETNO)
    Q_PROPERTY(int StreetLink READ StreetLink WRITE SetStreetLink)
    Q_PROPERTY(QString DESCRIPTN READ DESCRIPTN WRITE SetDESCRIPTN)
    Q_PROPERTY(bool HOAX READ HOAX WRITE SetHOAX)
    Q_PROPERTY(QString NOTES READ NOTES WRITE SetNOTES)
    Q_PROPERTY(bool ACTIVE READ ACTIVE WRITE SetACTIVE)
    Q_PROPERTY(QString Cell READ Cell WRITE SetCell)
    Q_PROPERTY(bool ReceiveEmail READ ReceiveEmail WRITE SetReceiveEmail)
    Q_PROPERTY(bool ReceiveSMS READ ReceiveSMS WRITE SetReceiveSMS)
public:
    Q_INVOKABLE explicit TCustomer(TCollectionBase* Collection = nullptr);
    int PrimaryKey() const { return FInvLink; }
    int InsertedID() const { return NewInvLink; }

    const QString& Cell() const { return FCell; }
    void SetCell(const QString& AValue) { FCell = AValue; }
    bool HOAX() const { return FHoax; }
    void SetHOAX(bool AValue) { FHoax = AValue; }
    const QString& LASTNAME() const { return FLastName; }
    void SetLASTNAME(const QString& AValue) { FLastName = AValue; }
    const QString& FAX() const { return FFax; }
    void SetFAX(const QString& AValue) { FFax = AValue; }
    const QString& NOTES() const { return FNotes; }
    void SetNOTES(const QString& AValue) { FNotes = AValue; }
    int InvLink() const { return FInvLink; }
    void SetInvLink(int AValue) { FInvLink = AValue; }
    bool ReceiveEmail() const { return FReceiveEmail; }
    void SetReceiveEmail(bool AValue) { FReceiveEmail = AValue; }
    const QString& STREETNO() const { return FStreetNo; }
    void SetSTREETNO(const QString& AValue) { FStreetNo = AValue; }
    const QString& DESCRIPTN() const { return FDescriptn; }
    void SetDESCRIPTN(const QString& AValue) { FDescriptn = AValue; }
    const QString& TELEPHONE() const { return FTelephone; }
    void SetTELEPHONE(const QString& AValue) { FTelephone = AValue; }
    int StreetLink() const { return FStreetLink; }
    void SetStreetLink(int AValue) { FStreetLink = AValue; }
    const QString& ADDRESS2() const { return FAddress2; }
    void SetADDRESS2(const QString& AValue) { FAddress2 = AValue; }
    const QString& FLAT() const { return FFlat; }
    void SetFLAT(const QString& AValue) { FFlat = AValue; }
    bool ACTIVE() const { return FActive; }
    void SetACTIVE(bool AValue) { FActive = AValue; }
    const QString& FIRSTNAME() const { return FFirstName; }
    void SetFIRSTNAME(const QString& AValue) { FFirstName = AValue; }
    bool ReceiveSMS() const { return FReceiveSMS; }
    void SetReceiveSMS(bool AValue) { FReceiveSMS = AValue; }
    const QString& emailAddress() const { return FEmailAddress; }
    void SetemailAddress(const QString& AValue) { FEmailAddress = AValue; }
    int NewInvLink = 0;

private:
    QString FCell;
    bool FHoax = false;
    QString FLastName;
    QString FFax;
    QString FNotes;
    int FInvLink = 0;
    bool FReceiveEmail = false;
    QString FStreetNo;
    QString FDescriptn;
    QString FTelephone;
    int FStreetLink = 0;
    QString FAddress2;
    QString FFlat;
    bool FActive = false;
    QString FFirstName;
    bool FReceiveSMS = false;
    QString FEmailAddress;
};

class TCustomerList : public TIDKeyedList<TCustomer> {
    Q_OBJECT
public:
    explicit TCustomerList(QObject* AParent = nullptr);
    const TPrimaryKey& InvLinkKey() const { return IDKey(); }
};

template <>
struct AdvCollectionAttribute<TCustomerList> {
    static TmoAdvCollectionProps Props() { return AdvCollectionProps("InvLink", "Customer", "InvLink", ""); }
};
template <>
struct DBPopulateAttribute<TCustomerList> {
    static TmoDBPopulateProps Props() { return DBPopulateProps("InvLink", "Active=1", ""); }
};

#pragma once
// The product's global settings: the [SysData] rows of class "GLOBAL". Every setting is declared
// once in the table below (property, SysData item, default, kind); the macro turns each line into
// a Q_PROPERTY of type TGenericValue*, its field and getter, and an entry of the attribute table,
// so the properties are real published properties for the XML mapper and the row routines.
// The branch name and the telephone number defaults are the settings
// "Orvo/DefaultBusinessBranch" and "Orvo/DefaultPhoneNumber" (empty when not set).
#include "sysdata/moSysData.h"

// clang-format off
#define ORVO_GLOBAL_SETTINGS(X) \
    X(BusinessBranch, "BUS BRANCH", DefaultBranch, tkUString) \
    X(BusinessName, "BUS NAME", "Medlow", tkUString) \
    X(CCName, "CC_NAME", "", tkUString) \
    X(AutoFillManufStock, "AUTOFILL MANUF STOCK", "0", tkEnumeration) \
    X(AutoFillStockPch, "AUTOFILL STOCKPCH", "0", tkUString) \
    X(BackupPath1, "BACKUPPATH1", "c:\\mssql7\\backup", tkUString) \
    X(AutoBackupPath1, "AUTOBACUPPATH1", "0", tkUString) \
    X(BackupPath2, "BACKUPPATH2", "c:\\mssql7\\backup", tkUString) \
    X(AutoBackupPath2, "AUTOBACKUPPATH2", "0", tkUString) \
    X(GRVForcePriceUpdate, "GRV FORCE PRICE UPDATE", "1", tkUString) \
    X(AutoRestartTransaction, "AUTO START TRANS", "0", tkUString) \
    X(DisablePay1, "DISABLEPAY", "0", tkUString) \
    X(PhoneNumber, "PHONE NUM", DefaultPhone, tkUString) \
    X(DefaultDialingCode, "DIAL CODE", "", tkUString) \
    X(Email, "EMAIL", "", tkUString) \
    X(SMTPServer, "SMTP_SERVER", "", tkUString) \
    X(SMTPLogin, "SMTP_LOGIN", "", tkUString) \
    X(SMTPPass, "SMTP_PASS", "", tkUString) \
    X(SMTPPort, "SMTP_PORT", "25", tkUString) \
    X(SMTPFAXHOST, "SMTP_FAXHOST", "", tkUString) \
    X(SMTPUseSSL, "SMTP_USESSL", "0", tkUString) \
    X(VatRegNumber, "VATREGNUM", "VatRegNum", tkUString) \
    X(Address1, "ADDRESS1", "", tkUString) \
    X(Address2, "ADDRESS2", "", tkUString) \
    X(City, "CITY", "", tkUString) \
    X(AreaCode, "AREACODE", "", tkUString) \
    X(Contact, "CONTACT", "", tkUString) \
    X(CLICOMPort, "CLI DEVICE", "1", tkUString) \
    X(StoreMessage, "STORE MSG", "Thank you for your business", tkUString) \
    X(NoPrintCollectOnPay, "NO PRNT COLLECT ON PAY", "0", tkUString) \
    X(InvoiceEditing, "INVOICE EDITING", "0", tkUString) \
    X(Rounding, "ROUNDING", "0.0", tkUString) \
    X(DeliveryMsg, "DELIV MSG", "Driver %1 is on his %2 delivery", tkUString) \
    X(DriverGetsDeliveryCharge, "DRVDELCHG", "0", tkUString) \
    X(EnableInvoicingPassword, "GEN INV PASSWORD", "0", tkUString) \
    X(ForceChangePassword, "GEN FORCE PWD CHANGE", "0", tkUString) \
    X(OverRing_CashierPwd, "GEN OR CASHIER PWD", "0", tkUString) \
    X(SaveCreditCardInfo, "SAVE CC INFO", "1", tkUString) \
    X(ExclExternalLocationSales, "EXCL EXT LOC SALES", "0", tkUString) \
    X(EnablePicklist, "EN PICKLIST", "1", tkUString) \
    X(UseTradingDay, "USE TRADING DAY", "0", tkUString) \
    X(UseStocktakeTimes, "USE STOCKTAKE TIMES", "0", tkUString) \
    X(VatExclReports, "VATEXCLREPORTS", "0", tkUString) \
    X(RoyaltyExclDelivChg, "ROYALTYEXCLDELIVCHG", "0", tkUString) \
    X(AutoManuStockCalc, "AutoManStockCalc", "0", tkUString) \
    X(FCInverseOfGP, "FCInverseOfGP", "0", tkUString) \
    X(TillInvOutStanding, "NO LOCK IF INV OUTSANDING", "1", tkUString) \
    X(TillShiftsOpen, "NO LOCK IF TILLS OPEN", "1", tkUString) \
    X(TillDriverCashed, "NO LOCK IF DRIVERS UNCASHED", "1", tkUString) \
    X(OneShopCashupPerDay, "ONE SHOP CASHUP PER DAY", "1", tkUString) \
    X(BlindCashup, "BLIND_CASHUP", "0", tkUString) \
    X(NoTillsIfShopUnposted, "NO TILLS IF SHOP UNPOSTED", "1", tkUString) \
    X(DisableEmployeeWages, "DISABLE EMPLOYEE WAGES", "0", tkUString) \
    X(DisablePettyCash, "DISABLE PETTY CASH", "0", tkUString) \
    X(WaiterClockoutCheck, "WTRCLOCKOUTCHECK", "0", tkUString) \
    X(SquareFeet, "StoreSquareFeet", "0", tkUString) \
    X(PicklistColumns, "PICKLIST COLUMNS", "4", tkUString) \
    X(EnableAltImage, "EN ALTIMAGE", "0", tkUString) \
    X(MinAltImageValue, "ALTIMG  MIN", "0", tkUString) \
    X(VatRate, "VAT RATE", "14", tkUString) \
    X(VatNotZero, "VATNOTZERO", "1", tkUString) \
    X(DefaultDelivChrg, "DELIV CHG", "0", tkUString) \
    X(DeliveryTime, "DELIVERY TIME", "00:00", tkUString) \
    X(MinDelivAmount, "MIN DELIV", "0", tkUString) \
    X(FoodPreperationPeriod, "FOOD PREP", "00:12", tkUString) \
    X(MaxDeliveryTime, "MAX DELIV TIME", "00:12", tkUString) \
    X(DayBeginsAt, "DAY START", "05:00", tkUString) \
    X(OvenTime, "OVEN TIME", "00:06", tkUString) \
    X(FranchisePrintDevice, "FRANCH LPT", "LPT1", tkUString) \
    X(StockCostCalculation, "STOCK COST CALC", "0", tkUString) \
    X(CustomerNotes, "CUST NOTES", "1", tkUString) \
    X(HideTotals, "HIDE TOTS", "0", tkUString) \
    X(ModifyOldCashups, "OLD CASHUP", "1", tkUString) \
    X(SeperateTills, "SEP TILLS", "1", tkUString) \
    X(OperatorOpenTill, "OPERATOR OPEN TILL", "0", tkUString) \
    X(CustPeriodActive, "CUST ACT", "30", tkUString) \
    X(CustPeriod1, "CUST P1", "60", tkUString) \
    X(CustPeriod2, "CUST P2", "90", tkUString) \
    X(CustPeriodInactive, "CUSTINACT", "360", tkUString) \
    X(RoyaltyPercent, "HO ROYALTY", "6", tkUString) \
    X(AdvertisingPercent, "HO ADVERT", "5", tkUString) \
    X(RotateImageDelay, "IMG ROTATE DELAY", "4", tkUString) \
    X(BrowseImageDelay, "IMG BROWSE DELAY", "5", tkUString) \
    X(ImagingMessage, "IMG MESSAGE", "Invoice details", tkUString) \
    X(ImgInvItemMsg, "IMG INVITEM MSG", "Invoice items", tkUString) \
    X(ImgDisplayPrice, "IMG DISP PRICE", "0", tkUString) \
    X(DisplayMonitor, "IMG MONITOR", "0", tkUString) \
    X(DisplayItemDetails, "IMG DISP DETAILS", "0", tkUString) \
    X(TextColour, "IMG TXT COLOUR", "16777215", tkUString) \
    X(BackgroundColour, "IMG BCK COLOUR", "0", tkUString) \
    X(TransparentText, "IMG XPARENT TXT", "0", tkUString) \
    X(PricingLevels, "PRICING LEVEL", "0", tkUString) \
    X(PriceOverrideVisible, "PRICE_OVERRIDE_VISIBLE", "0", tkUString) \
    X(InvEditVisible, "INV_EDIT_VISIBLE", "0", tkUString) \
    X(ExclExternalVisible, "EXCL_EXTERNAL_VISIBLE", "0", tkUString) \
    X(DisplayGRVSettings, "DISPLAY GRV SETTINGS", "0", tkUString) \
    X(OnlineOrders, "DISPLAY_ONLINE_ORDERS", "0", tkUString) \
    X(CustSrchCell, "CUSTSRCHCELL", "1", tkUString) \
    X(CustSrchEmail, "CUSTSRCHEMAIL", "1", tkUString) \
    X(CustSrchFirstname, "CUSTSRCHFIRSTNAME", "1", tkUString) \
    X(CustSrchLastname, "CUSTSRCHLASTNAME", "1", tkUString) \
    X(CustSrchCRM, "CUSTSRCHCRM", "1", tkUString) \
    X(ExtendKitchenSlip, "EXTENDKTCHNSLIP", "1", tkUString) \
    X(VatExOnInvoice, "VATEXONINVOICE", "0", tkUString) \
    X(WideFormat, "WIDEFORMAT", "0", tkUString) \
    X(PriceGrouping, "PRICEGROUPING", "0", tkUString) \
    X(ClassicKeys, "CLASSIC KEYBOARD", "0", tkUString) \
    X(PromptNewOperator, "PROMPT_NEW_OPERATOR", "0", tkUString) \
    X(Tender1Amount, "Tender1Amount", "10", tkUString) \
    X(Tender2Amount, "Tender2Amount", "20", tkUString) \
    X(Tender3Amount, "Tender3Amount", "50", tkUString) \
    X(Tender4Amount, "Tender4Amount", "100", tkUString) \
    X(Tender1Colour, "Tender1Colour", "2725472", tkUString) \
    X(Tender2Colour, "Tender2Colour", "5548457", tkUString) \
    X(Tender3Colour, "Tender3Colour", "7434751", tkUString) \
    X(Tender4Colour, "Tender4Colour", "14615142", tkUString) \
    X(PrepMonitorActive, "APP_PREPMONITOR_ACTIVE", "0", tkUString) \
    X(ItemsCookedActive, "APP_ITEMSCOOKED_ACTIVE", "0", tkUString) \
    X(DriverStationLogTimes, "APP_DRIVERSTATION_LOGTIMES", "0", tkUString) \
    X(PromptForHeadCount, "HEADCOUNTPROMPT", "0", tkUString) \
    X(PoleLine1, "POLELINE1", "Next customer please...", tkUString) \
    X(PoleLine2, "POLELINE2", "", tkUString) \
    X(CheckUpdates, "CHECKFORUPDATES", "7", tkUString) \
    X(LastUpdateCheck, "LASTUPDATECHECK", "0", tkUString) \
    X(ReportsShowDiscounts, "RPT_SHOW_DISCOUNTS", "1", tkUString) \
    X(UseEatIn, "USE_EATIN", "0", tkUString) \
    X(IncludeStockItemInRoyalty, "INCLUDE STOCK ITEM IN ROYALTY", "0", tkUString) \
    X(StockItemCode, "STOCK ITEM CODE", "", tkUString) \
    X(OnlineStreetPrefix, "ONLINE_STREETPREFIX", "#", tkUString) \
    X(AddressOnInvoice, "ADDRESS_ON_INVOICE", "0", tkUString) \
    X(PrintCCNameOnInvoice, "PRINT_CCNAME_ON_INVOICE", "0", tkUString) \
    X(UseAutomaticCharge, "USE_AUTOMATIC_CHARGE", "0", tkUString) \
    X(AutomaticChargePerc, "AUTOMATIC_CHARGE_PERC", "0", tkUString) \
    X(AutomaticChargeDesc, "AUTOMATIC_CHARGE_DESC", "Automatic Charge", tkUString)
// clang-format on

class TmoGlobalSettings : public TSysDataObject {
    Q_OBJECT
#define ORVO_GS_PROPERTY(Name, Item, Default, Kind) Q_PROPERTY(TGenericValue* Name READ Name CONSTANT)
    ORVO_GLOBAL_SETTINGS(ORVO_GS_PROPERTY)
#undef ORVO_GS_PROPERTY
public:
    explicit TmoGlobalSettings(QObject* parent = nullptr);

#define ORVO_GS_GETTER(Name, Item, Default, Kind)                                                            \
    TGenericValue* Name() const {                                                                            \
        return F##Name;                                                                                      \
    }
    ORVO_GLOBAL_SETTINGS(ORVO_GS_GETTER)
#undef ORVO_GS_GETTER

protected:
    QList<SysDataProperty> SysDataAttributes() const override;

private:
#define ORVO_GS_FIELD(Name, Item, Default, Kind) TGenericValue* F##Name = nullptr;
    ORVO_GLOBAL_SETTINGS(ORVO_GS_FIELD)
#undef ORVO_GS_FIELD
};

/*
 * Exercises the data layer used for system settings. TGenericValue keeps a value as text and
 * converts it on read to boolean, number, date, time or variant, with a fixed clock making the
 * cases that fall back to 'now' predictable. Collection items are reached by property name through
 * the Qt meta-object system, which drives change tracking, lookup and the XML round trip.
 * TmoGlobalSettings exposes one TGenericValue per property, each tied to a named item that
 * Initialise fills with defaults and SetProp updates by item name. A duplicated item name makes
 * construction throw.
 */
#include "mapping/moRTTIXML.h"
#include "platform/Clock.h"
#include "platform/Regional.h"
#include "platform/Settings.h"
#include "sysdata/moCollection.h"
#include "sysdata/moGenericValue.h"
#include "sysdata/moOrvoSettings.h"
#include "sysdata/moRTTIDataset.h"

#include <QBuffer>

#include <QSet>
#include <QSize>
#include <gtest/gtest.h>

using namespace orvo;

namespace {

class GenericValueTest : public ::testing::Test {
protected:
    // Fixing the clock at 2024-03-05 14:07:09 makes the values that an empty time or date takes
    // from 'now' known in advance. TearDown restores the real clock for other tests.
    void SetUp() override { clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))); }
    void TearDown() override { clock::reset(); }
};

// Returns one static value reused by every call. Each call overwrites the text set by the previous
// one, so the pointer is only meant for the expression it appears in.
TGenericValue* valueOf(const QString& text) {
    static TGenericValue v;
    v.SetAsString(text);
    return &v;
}

} // namespace

TEST_F(GenericValueTest, BooleanReadsFirstCharacterAndStoresZeroForEmpty) {
    // The cases agree with reading the first character only: Y, t, T and 1 give true, and N, 0 and
    // f give false.
    const std::pair<const char*, bool> cases[] = {{"Yes", true}, {"true", true}, {"1", true},     {"T", true},
                                                  {"No", false}, {"0", false},   {"false", false}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(valueOf(QString::fromUtf8(text))->AsBoolean(), expected) << text;
    TGenericValue empty;
    EXPECT_FALSE(empty.AsBoolean());
    // Reading an empty value as boolean leaves '0' stored, and setting true stores '1'.
    EXPECT_EQ(empty.AsString(), QStringLiteral("0"));
    empty.SetAsBoolean(true);
    EXPECT_EQ(empty.AsString(), QStringLiteral("1"));
}

TEST_F(GenericValueTest, NumbersVariantAndObject) {
    EXPECT_EQ(valueOf(QStringLiteral("abc"))->AsInteger(), 0);
    EXPECT_EQ(valueOf(QStringLiteral("-42"))->AsInteger(), -42);
    // Text that is not a valid 32-bit integer, whether non-numeric or too large, reads as 0 rather
    // than throwing.
    EXPECT_EQ(valueOf(QStringLiteral("99999999999"))->AsInteger(), 0); // not a 32-bit integer
    EXPECT_DOUBLE_EQ(valueOf(QStringLiteral("x"))->AsDouble(), 0.0);
    TGenericValue v;
    v.SetAsDouble(1.25);
    // The stored text follows the regional float format, so the expectation is built with the same
    // routine.
    EXPECT_EQ(v.AsString(), regional::floatToStr(1.25));
    EXPECT_DOUBLE_EQ(v.AsDouble(), 1.25);
    v.SetAsDouble(1.0 / 3.0);
    EXPECT_EQ(v.AsString().size(), 17); // 0.333333333333333: 15 significant digits
    v.SetAsString(QString());
    // Empty text reads as '0' through both AsVariant and AsString, while a null variant sets empty
    // text.
    EXPECT_EQ(v.AsVariant(), QVariant(QStringLiteral("0")));
    EXPECT_EQ(v.AsString(), QStringLiteral("0"));
    v.SetAsVariant(QVariant());
    EXPECT_EQ(v.AsString(), QString());
    QObject other;
    v.SetAsObject(&other);
    EXPECT_EQ(v.AsObject(), &other);
    EXPECT_EQ(v.AsString(), QString()); // the pointer is independent of the text
}

TEST_F(GenericValueTest, DatesAndTimes) {
    TGenericValue v;
    v.SetAsDateTime(QDateTime(QDate(2023, 12, 31), QTime(23, 5, 1)));
    EXPECT_EQ(v.AsDateTime(), QDateTime(QDate(2023, 12, 31), QTime(23, 5, 1)));
    v.SetAsString(QStringLiteral("20240131")); // not regional: read by the "yyyymmdd" fallback
    EXPECT_EQ(v.AsDateTime(), QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
    // Month 13 fails the fallback format as well, so the read throws instead of returning a
    // default.
    v.SetAsString(QStringLiteral("20241341"));
    EXPECT_THROW(v.AsDateTime(), Exception);
    v.SetAsString(QStringLiteral("not a date"));
    EXPECT_THROW(v.AsDate(), Exception);
    v.SetAsDate(QDate(2022, 2, 28));
    EXPECT_EQ(v.AsDate(), QDate(2022, 2, 28));

    TGenericValue t;
    EXPECT_EQ(t.AsTime().time(), QTime(14, 7, 9)); // empty: the current time, stored
    EXPECT_EQ(t.AsString(), QStringLiteral("14:07:09"));
    t.SetAsString(QStringLiteral("garbage"));
    // Unreadable text gives the current time from the fixed clock, date included.
    EXPECT_EQ(t.AsTime(), clock::now());

    TGenericValue d;
    // Any exception is swallowed here; what matters is the text left stored afterwards.
    try {
        d.AsDateTime(); // empty: now, stored as "mm/dd/yy hh:mm:ss" (read back only where that is the
                        // regional form)
    } catch (const Exception&) {
    }
    const QString sep(regional::dateSeparator());
    // For the fixed clock this is 03, 05 and 24 joined by the regional date separator, then
    // 14:07:09.
    EXPECT_EQ(d.AsString(),
              QStringLiteral("03") + sep + QStringLiteral("05") + sep + QStringLiteral("24 14:07:09"));
}

TEST(DateRoutines, StrDefToDateTimeAndSqlDate) {
    const QDateTime fallback(QDate(2000, 1, 1), QTime(1, 2, 3));
    // Empty text returns the fallback unchanged. In the format, 'mm' stands for months and 'nn'
    // for minutes.
    EXPECT_EQ(moStrDefToDateTime(QString(), QStringLiteral("yyyymmdd"), fallback), fallback);
    EXPECT_EQ(moStrDefToDateTime(QStringLiteral("20240131"), QStringLiteral("yyyymmdd"), fallback),
              QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
    EXPECT_EQ(
        moStrDefToDateTime(QStringLiteral("31/01/2024 14:05"), QStringLiteral("dd/mm/yyyy hh:nn"), fallback),
        QDateTime(QDate(2024, 1, 31), QTime(14, 5)));
    // Characters past the end of the format are skipped.
    EXPECT_EQ(moStrDefToDateTime(QStringLiteral("20240131999"), QStringLiteral("yyyymmdd"), fallback).date(),
              QDate(2024, 1, 31));
    // Month 13 and hour 25 are out of range and throw rather than falling back.
    EXPECT_THROW(moStrDefToDateTime(QStringLiteral("20241341"), QStringLiteral("yyyymmdd"), fallback),
                 Exception);
    EXPECT_THROW(moStrDefToDateTime(QStringLiteral("2024013125"), QStringLiteral("yyyymmddhh"), fallback),
                 Exception);
    EXPECT_EQ(moSQL_Date(QDateTime(QDate(2024, 2, 9), QTime(23, 59))), QStringLiteral("20240209"));
}

namespace {

// Item with five published properties, so that the name-based Update, FindByProperty and XML
// mapping can reach them. The invokable constructor makes it constructible through
// QMetaObject::newInstance.
class TTestItem : public TmoCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(QString Item READ Item WRITE SetItem)
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(QString Telephone READ Telephone WRITE SetTelephone)
    Q_PROPERTY(double Amount READ Amount WRITE SetAmount)
public:
    Q_INVOKABLE explicit TTestItem(TCollectionBase* c = nullptr) : TmoCollectionItem(c) {}
    QString Value() const { return FValue; }
    void SetValue(const QString& v) { FValue = v; }
    QString Item() const { return FItem; }
    void SetItem(const QString& v) { FItem = v; }
    int Count() const { return FCount; }
    void SetCount(int v) { FCount = v; }
    QString Telephone() const { return FTelephone; }
    void SetTelephone(const QString& v) { FTelephone = v; }
    double Amount() const { return FAmount; }
    void SetAmount(double v) { FAmount = v; }

private:
    QString FValue, FItem, FTelephone;
    int FCount = 0;
    double FAmount = 0;
};

} // namespace

TEST(CollectionItem, UpdateRecordsChangedProperties) {
    TCollection<TTestItem> items;
    TTestItem* item = items.Add();
    EXPECT_FALSE(item->Updated() || item->Inserted() || item->Removed());
    // Property names match without regard to case ('item' sets Item), and the recorded list uses
    // the declared names in order.
    item->Update({QStringLiteral("Value"), QStringLiteral("item")},
                 {QStringLiteral("v"), QStringLiteral("i")});
    EXPECT_EQ(item->Value(), QStringLiteral("v"));
    EXPECT_EQ(item->Item(), QStringLiteral("i"));
    EXPECT_TRUE(item->Updated());
    EXPECT_EQ(item->UpdatedFields(), QStringLiteral("Value,Item"));
    // Lists of different lengths change nothing but still mark; recording stops at an unknown name.
    item->Update({QStringLiteral("Count"), QStringLiteral("Nope"), QStringLiteral("Value")}, {5});
    EXPECT_EQ(item->Count(), 0);
    EXPECT_EQ(item->UpdatedFields(), QStringLiteral("Value,Item,Count"));
    // Setting the flag again keeps the recorded list; clearing it empties the list.
    item->SetUpdated(true);
    EXPECT_EQ(item->UpdatedFields(), QStringLiteral("Value,Item,Count"));
    item->SetUpdated(false);
    EXPECT_EQ(item->UpdatedFields(), QString());
}

TEST(Collection, FindFirstLastAndEnumerate) {
    TCollection<TTestItem> items;
    // An empty collection gives null for First and Last and enumerates nothing.
    EXPECT_EQ(items.First(), nullptr);
    EXPECT_EQ(items.Last(), nullptr);
    int visited = 0;
    for (TTestItem* i : items)
        visited += i != nullptr;
    EXPECT_EQ(visited, 0);
    for (int i = 0; i < 3; ++i) {
        // Add leaves an item unmarked while AddNew marks it inserted, so only the third item is
        // Inserted.
        TTestItem* item = i == 2 ? items.AddNew() : items.Add();
        item->SetItem(QStringLiteral("Name%1").arg(i));
        item->SetCount(i * 10);
    }
    EXPECT_TRUE(items.Last()->Inserted());
    // Property names and text values both match without regard to case. Non-text properties
    // compare through their text form, so Count 20 is found by '20'.
    EXPECT_EQ(items.FindByProperty(QStringLiteral("ITEM"), QStringLiteral("name1")), items.Items(1));
    EXPECT_EQ(items.IndexByProperty(QStringLiteral("count"), QStringLiteral("20")), 2);
    EXPECT_EQ(items.IndexByProperty(QStringLiteral("Item"), QStringLiteral("absent")), -1);
    EXPECT_EQ(items.IndexByProperty(QStringLiteral("NoSuchProperty"), QString()), -1);
    // Values are compared in the general text form of the mapping routines ("1E20", not "1E+20").
    items.Items(1)->Update({QStringLiteral("amount")}, {1e20});
    EXPECT_EQ(items.IndexByProperty(QStringLiteral("Amount"), QStringLiteral("1E20")), 1);
    QStringList order;
    for (TTestItem* i : items)
        order << i->Item();
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("Name0"), QStringLiteral("Name1"), QStringLiteral("Name2")}));
    auto e = items.GetEnumerator();
    int steps = 0;
    while (e.MoveNext())
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_FALSE(e.MoveNext());
    EXPECT_TRUE(items.Lock());
    items.Unlock();
    ASSERT_NE(items.MultiLock(), nullptr);
    // Deleting the first item moves the others down and renumbers them, so Name1 becomes index 0.
    items.Delete(0);
    EXPECT_EQ(items.First()->Item(), QStringLiteral("Name1"));
    EXPECT_EQ(items.First()->Index(), 0);
}

TEST(Collection, TheXmlMapperWritesAndReadsItsItems) {
    TCollection<TTestItem> items;
    for (int i = 0; i < 3; ++i) {
        TTestItem* item = items.AddNew();
        item->SetItem(QStringLiteral("Name%1").arg(i));
        item->SetCount(i + 1);
    }
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    TmoRTTISimpleXML::ObjectToXMLStream(&items, stream);
    TCollection<TTestItem> copy;
    // Reading into a collection that already holds an item replaces its contents, leaving exactly
    // the three written items.
    copy.Add()->SetItem(QStringLiteral("replaced"));
    stream.seek(0);
    TmoRTTISimpleXML::XMLStreamToObject(&copy, stream);
    ASSERT_EQ(copy.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy.Items(i)->Item(), QStringLiteral("Name%1").arg(i));
        EXPECT_EQ(copy.Items(i)->Count(), i + 1);
        EXPECT_FALSE(copy.Items(i)->Inserted()); // change tracking is not persisted
    }
}

// The kind of the target variant chooses the conversion. Integers parse or throw, strings are
// replaced, and booleans take 'True' and '0'. Doubles read the regional float text, and a datetime
// set from '0' becomes 1899-12-30 at midnight. A kind with no conversion, such as QSize, is left
// unchanged.
TEST(RttiSetValueDb, ConvertsByTheKindOfTheValue) {
    QVariant i(7);
    RTTI_Set_Value_DB(QStringLiteral("42"), i);
    EXPECT_EQ(i, QVariant(42));
    EXPECT_THROW(RTTI_Set_Value_DB(QStringLiteral("x"), i), Exception);
    QVariant s(QStringLiteral("old"));
    RTTI_Set_Value_DB(QStringLiteral("new"), s);
    EXPECT_EQ(s, QVariant(QStringLiteral("new")));
    QVariant b(false);
    RTTI_Set_Value_DB(QStringLiteral("True"), b);
    EXPECT_EQ(b, QVariant(true));
    RTTI_Set_Value_DB(QStringLiteral("0"), b);
    EXPECT_EQ(b, QVariant(false));
    QVariant d(0.0);
    RTTI_Set_Value_DB(regional::floatToStr(2.5), d);
    EXPECT_EQ(d, QVariant(2.5));
    QVariant when(QDateTime::currentDateTime());
    RTTI_Set_Value_DB(QStringLiteral("0"), when);
    EXPECT_EQ(when.toDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    QVariant other(QSize(1, 2));
    RTTI_Set_Value_DB(QStringLiteral("9"), other);
    EXPECT_EQ(other, QVariant(QSize(1, 2)));
}

TEST(GlobalSettings, TableGivesRealPropertiesDefaultsAndItems) {
    settings::reload();
    // Initialise takes this override as the BusinessBranch default, as checked below.
    settings::setOverride(QStringLiteral("Orvo/DefaultBusinessBranch"), QStringLiteral("Main Street"));
    TmoGlobalSettings s;
    const QList<QMetaProperty> props = moClassProperties(s.metaObject());
    // There are 134 properties, each a distinct non-null TGenericValue, with one dictionary entry
    // per property. The first and last names pin the declared order.
    ASSERT_EQ(props.size(), 134);
    EXPECT_STREQ(props.front().name(), "BusinessBranch");
    EXPECT_STREQ(props.back().name(), "AutomaticChargeDesc");
    EXPECT_EQ(s.Dictionary().size(), 134);
    QSet<QObject*> distinct;
    for (const QMetaProperty& p : props)
        distinct.insert(p.read(&s).value<QObject*>());
    EXPECT_EQ(distinct.size(), 134);
    EXPECT_FALSE(distinct.contains(nullptr));

    s.Initialise();
    EXPECT_EQ(s.BusinessName()->AsString(), QStringLiteral("Medlow"));
    EXPECT_EQ(s.BusinessBranch()->AsString(), QStringLiteral("Main Street"));
    EXPECT_EQ(s.DeliveryMsg()->AsString(), QStringLiteral("Driver %1 is on his %2 delivery"));
    EXPECT_EQ(s.Tender4Colour()->AsString(), QStringLiteral("14615142"));
    EXPECT_EQ(s.CustSrchCRM()->AsString(), QStringLiteral("1"));
    EXPECT_EQ(s.SMTPPass()->AsString(), QString());
    // Index 3 in declaration order is AutoFillManufStock, whose item is tied to an enumeration
    // kind.
    EXPECT_EQ(s.GetSysDatAttr(props[3])->ItemType, TSysDataKind::tkEnumeration); // AutoFillManufStock
    EXPECT_EQ(s.GetSysDatAttr(props[3])->Item, QStringLiteral("AUTOFILL MANUF STOCK"));

    // SetProp looks up the exact item name, case and inner spacing included. So the lower-case
    // name and the unknown item change nothing and raise no error.
    s.SetProp(QStringLiteral("BUS NAME"), QStringLiteral("Corner Cafe"));
    s.SetProp(QStringLiteral("bus name"), QStringLiteral("ignored: case differs"));
    s.SetProp(QStringLiteral("ALTIMG  MIN"), QStringLiteral("3"));
    s.SetProp(QStringLiteral("NOT AN ITEM"), QStringLiteral("x"));
    EXPECT_EQ(s.BusinessName()->AsString(), QStringLiteral("Corner Cafe"));
    EXPECT_EQ(s.MinAltImageValue()->AsString(), QStringLiteral("3"));
    settings::reload();
}

namespace {

class TDuplicateSettings : public TSysDataObject {
    Q_OBJECT
    Q_PROPERTY(TGenericValue* A READ A CONSTANT)
    Q_PROPERTY(TGenericValue* B READ B CONSTANT)
public:
    // BuildDictionary runs once both values exist; with the repeated item name the constructor
    // throws, as the test below expects.
    TDuplicateSettings() {
        FA = new TGenericValue(this);
        FB = new TGenericValue(this);
        BuildDictionary();
    }
    TGenericValue* A() const { return FA; }
    TGenericValue* B() const { return FB; }

protected:
    // Both properties are declared with the same item name, SAME.
    QList<SysDataProperty> SysDataAttributes() const override {
        return {{"A", {QStringLiteral("SAME"), {}, TSysDataKind::tkUString}},
                {"B", {QStringLiteral("SAME"), {}, TSysDataKind::tkUString}}};
    }

private:
    TGenericValue* FA;
    TGenericValue* FB;
};

} // namespace

TEST(SysDataObject, AnItemDeclaredTwiceFailsConstruction) {
    EXPECT_THROW(TDuplicateSettings(), Exception);
}

#include "SysDataTest.moc"

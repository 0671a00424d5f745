// Reflection, value text, names, property caches and the update routines.
#include "MappingFixtures.h"

#include "mapping/moRTTI.h"
#include "mapping/moRTTICache.h"
#include "mapping/moRTTIObjectUtils.h"
#include "mapping/moValueText.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Regional.h"

#include <gtest/gtest.h>

namespace {

class RTTITest : public ::testing::Test {
protected:
    void SetUp() override { orvo::regional::setLocale(QLocale::c()); }
    void TearDown() override { orvo::regional::reset(); }

    static QString text(const QObject& AObject, const char* AName) {
        const QMetaObject* mo = AObject.metaObject();
        return moPropertyText(&AObject, mo->property(mo->indexOfProperty(AName)));
    }
    static void fromText(QObject& AObject, const char* AName, const QString& AText) {
        const QMetaObject* mo = AObject.metaObject();
        moPropertyFromText(&AObject, mo->property(mo->indexOfProperty(AName)), AText);
    }
};

TEST_F(RTTITest, ValueTextByKind) {
    TSample s;
    s.FCount = -42;
    s.FBig = 5000000000LL;
    s.FEnabled = true;
    s.FFailCase = TSample::fcError;
    s.FRatio = 41324.7003533681;
    s.FWhen = orvo::clock::fromDays(41324.7003533681);
    s.FOptions = TSample::optA | TSample::optC;
    s.FLetter = QLatin1Char('x');
    s.FTags = {QStringLiteral("a")};
    const struct {
        const char* property;
        const char* expected;
    } cases[] = {
        {"Count", "-42"},
        {"Big", "5000000000"},
        {"Enabled", "True"},
        {"FailCase", "fcError"},
        {"Ratio", "41324.7003533681"},
        {"When", "41324.7003533681"},
        {"Options", "[optA,optC]"},
        {"Extra", "NULL"},
        {"Letter", "x"},
        {"Tags", "(array)"},
        {"Title", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(s, c.property), QLatin1String(c.expected)) << c.property;

    s.FOptions = {};
    s.FRatio = 1e20;
    s.FExtra = 7;
    EXPECT_EQ(text(s, "Options"), QStringLiteral("[]"));
    EXPECT_EQ(text(s, "Ratio"), QStringLiteral("1E20"));
    EXPECT_EQ(text(s, "Extra"), QStringLiteral("7"));
    s.FRatio = 1.5e-7;
    EXPECT_EQ(text(s, "Ratio"), QStringLiteral("1.5E-7"));
}

TEST_F(RTTITest, TextToValueByKind) {
    const struct {
        const char* property;
        const char* text;
        QVariant expected;
    } cases[] = {
        {"Count", "17", 17},
        {"Count", "abc", 0},
        {"Count", "4294967296", 0}, // not a 32-bit integer
        {"Big", "5000000000", 5000000000LL},
        {"Enabled", "TRUE", true},
        {"Enabled", "tRuE", true},
        {"Enabled", "1", true},
        {"Enabled", "0", false},
        {"Enabled", "false", false},
        {"FailCase", "FCERROR", static_cast<int>(TSample::fcError)},
        {"FailCase", "1", static_cast<int>(TSample::fcWarning)},
        {"Ratio", "2.5", 2.5},
        {"Ratio", "2,5", 0.0}, // another region's separator
        {"Ratio", "", 0.0},
        {"Options", "[OPTB, optc]", static_cast<int>(TSample::optB | TSample::optC)},
        {"Options", "optA", static_cast<int>(TSample::optA)},
        {"Options", "[]", 0},
        {"Extra", "hello", QStringLiteral("hello")},
        {"Title", "  spaced  ", QStringLiteral("  spaced  ")},
    };
    for (const auto& c : cases) {
        TSample s;
        s.FCount = 99;
        s.FRatio = 9;
        fromText(s, c.property, QLatin1String(c.text));
        const QVariant actual = s.property(c.property);
        if (c.expected.metaType().id() == QMetaType::Int && actual.metaType().id() != QMetaType::Int)
            EXPECT_EQ(actual.toInt(), c.expected.toInt()) << c.property << " " << c.text;
        else
            EXPECT_EQ(actual, c.expected) << c.property << " " << c.text;
    }
}

TEST_F(RTTITest, UnknownIdentifiersKeepTheValueAndUnknownSetMembersRaise) {
    TSample s;
    s.FFailCase = TSample::fcWarning;
    s.FEnabled = true;
    fromText(s, "FailCase", QStringLiteral("fcMissing"));
    fromText(s, "FailCase", QStringLiteral("7"));
    fromText(s, "Enabled", QStringLiteral("maybe"));
    EXPECT_EQ(s.FFailCase, TSample::fcWarning);
    EXPECT_TRUE(s.FEnabled);
    EXPECT_THROW(fromText(s, "Options", QStringLiteral("[optA,optZ]")), orvo::Exception);
}

TEST_F(RTTITest, DateTimesTravelAsDayCounts) {
    TSample s;
    fromText(s, "When", QStringLiteral("45306.5"));
    EXPECT_EQ(s.FWhen, QDateTime(QDate(2024, 1, 15), QTime(12, 0)));
    fromText(s, "When", QStringLiteral("45306"));
    EXPECT_EQ(text(s, "When"), QStringLiteral("45306"));
}

TEST_F(RTTITest, RegionalDecimalSeparator) {
    orvo::regional::setLocale(QLocale(QLocale::German, QLocale::Germany));
    TSample s;
    s.FRatio = 1.25;
    EXPECT_EQ(text(s, "Ratio"), QStringLiteral("1,25"));
    fromText(s, "Ratio", QStringLiteral("3,5"));
    EXPECT_DOUBLE_EQ(s.FRatio, 3.5);
    fromText(s, "Ratio", QStringLiteral("3.5")); // written under a point separator
    EXPECT_DOUBLE_EQ(s.FRatio, 0);
}

TEST_F(RTTITest, ValueToStringAndFromStringUseTheValuesKind) {
    QVariant value = QVariant::fromValue(TSample::fcNone);
    TmoRTTI::ValueFromString(QStringLiteral("fcerror"), value);
    EXPECT_EQ(TmoRTTI::ValueToString(value), QStringLiteral("fcError"));
    QVariant number(5);
    TmoRTTI::ValueFromString(QStringLiteral("x"), number);
    EXPECT_EQ(number, QVariant(0));
    QVariant null;
    EXPECT_EQ(TmoRTTI::ValueToString(null), QStringLiteral("NULL"));
}

TEST_F(RTTITest, NameCleaning) {
    const struct {
        const char* in;
        const char* className;
        const char* nodeName;
    } cases[] = {
        {"TAnalysisConfig", "AnalysisConfig", "TAnalysisConfig"},
        {"tLower", "Lower", "tLower"},
        {"_Class", "_Class", "Class"},
        {"__Part_One_Two", "__Part_One_Two", "Part.One.Two"},
        {"Inner_Underscore", "Inner_Underscore", "Inner_Underscore"},
        {"With Space", "With Space", "With.Space"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RTTI_Clean_ClassName(QLatin1String(c.in)), QLatin1String(c.className)) << c.in;
        EXPECT_EQ(RTTI_Clean_NodeName(QLatin1String(c.in)), QLatin1String(c.nodeName)) << c.in;
    }
    EXPECT_EQ(RTTI_Clean_ClassName(RTTI_Clean_NodeName(QStringLiteral("TmoSysDataCollectionItem"))),
              QStringLiteral("moSysDataCollectionItem"));
}

TEST_F(RTTITest, PublishedPropertiesOwnClassFirstReDeclaredOnce) {
    QStringList names;
    const QList<QMetaProperty> properties = moClassProperties(&TDerivedConfig::staticMetaObject);
    for (const QMetaProperty& p : properties)
        names << QLatin1String(p.name());
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Zeta"), QStringLiteral("Title"), QStringLiteral("Category")}));
    TDerivedConfig config;
    properties[1].write(&config, QStringLiteral("abc"));
    EXPECT_EQ(config.FTitle, QStringLiteral("ABC")); // the descendant's setter
    // STORED false marks a public property: not published.
    for (const QMetaProperty& p : moClassProperties(&TSample::staticMetaObject))
        EXPECT_STRNE(p.name(), "Hidden");
}

TEST_F(RTTITest, SortedStringListOrdinalOrderWithoutDuplicates) {
    TmoSortedStringList<int> list;
    for (const char* s : {"b", "B", "a", "_x", "A", "b"})
        list.Add(QLatin1String(s), 1);
    QStringList order;
    for (int i = 0; i < list.Count(); ++i)
        order << list.Strings(i);
    EXPECT_EQ(order, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("_x"),
                                  QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(list.IndexOf(QStringLiteral("_x")), 2);
    EXPECT_EQ(list.IndexOf(QStringLiteral("x")), -1);
}

TEST_F(RTTITest, PropertyCaches) {
    TmoRTTIObjectCache raw;
    EXPECT_FALSE(raw.CleanPropertyName());
    raw.SetObjectClass(&TSample::staticMetaObject);
    EXPECT_TRUE(raw.GetProperty(QStringLiteral("_Class")).has_value());
    EXPECT_FALSE(raw.GetProperty(QStringLiteral("Class")).has_value());
    EXPECT_FALSE(raw.GetProperty(QStringLiteral("title")).has_value()); // exact case only
    const int count = raw.Count();
    raw.SetObjectClass(&TAnalysisConfig::staticMetaObject); // adds, never clears
    EXPECT_EQ(raw.Count(), count);                          // Title and Category were there already

    TSample s;
    s.FCount = 3;
    QVariant value(QStringLiteral("untouched"));
    raw.GetValue(&s, QStringLiteral("Missing"), value);
    EXPECT_EQ(value, QVariant(QStringLiteral("untouched")));
    raw.GetValue(&s, QStringLiteral("Count"), value);
    EXPECT_EQ(value, QVariant(3));

    TmoRTTIObjectCache* cache = nullptr;
    auto owned = TmoRTTIObjectCache::CreateIfNotExists(&s, cache);
    ASSERT_TRUE(owned);
    EXPECT_EQ(cache, owned.get());
    EXPECT_TRUE(cache->CleanPropertyName());
    EXPECT_TRUE(cache->GetProperty(QStringLiteral("Class")).has_value());
    EXPECT_FALSE(TmoRTTIObjectCache::CreateIfNotExists(&s, cache));
    EXPECT_EQ(cache, owned.get());

    TmoObjectPropertyCache items;
    EXPECT_TRUE(items.CleanPropertyName());
    items.SetCollectionItemClass(&TmoTestItem::staticMetaObject);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Strings(0), QStringLiteral("Item"));
    EXPECT_STREQ(items.GetProperty(QStringLiteral("Value"))->name(), "Value");
}

TEST_F(RTTITest, UpdateRoutines) {
    TSample s;
    s.FLetter = QLatin1Char('k');
    moUpdateObject(
        &s,
        {QStringLiteral("count"), QStringLiteral("HIDDEN"), QStringLiteral("nope"), QStringLiteral("Letter")},
        {QVariant(5), QVariant(true), QVariant(1), QVariant(QChar(QLatin1Char('z')))});
    EXPECT_EQ(s.FCount, 5);
    EXPECT_TRUE(s.FHidden);                 // public properties are reached too
    EXPECT_EQ(s.FLetter, QLatin1Char('k')); // a character tag is not taken over

    moUpdateObject(&s, {QStringLiteral("Count"), QStringLiteral("Title")}, {QVariant(8)}); // lengths differ
    EXPECT_EQ(s.FCount, 5);
    EXPECT_TRUE(s.FTitle.isEmpty());

    TmoRTTIObjectUtils::UpdateObjectProperties(
        &s, {QStringLiteral("count"), QStringLiteral("Ratio"), QStringLiteral("Big")},
        {QVariant(9), QVariant(2.5), QVariant(7LL)});
    EXPECT_EQ(s.FCount, 5); // exact case only
    EXPECT_DOUBLE_EQ(s.FRatio, 2.5);
    EXPECT_EQ(s.FBig, 7);

    orvo::regional::setLocale(QLocale::c());
    TmoRTTIObjectUtils::UpdateObjectPropertiesFromString(
        &s, {QStringLiteral("Enabled"), QStringLiteral("FailCase"), QStringLiteral("When")},
        {QStringLiteral("true"), QStringLiteral("fcWarning"), QStringLiteral("45306.25")});
    EXPECT_TRUE(s.FEnabled);
    EXPECT_EQ(s.FFailCase, TSample::fcWarning);
    EXPECT_EQ(s.FWhen, QDateTime(QDate(2024, 1, 15), QTime(6, 0)));
}

TEST_F(RTTITest, PropertyValueAsString) {
    TSample s;
    s.FFailCase = TSample::fcError;
    s.FExtra = 3;
    EXPECT_EQ(moGetObjectPropertyValueAsString(&s, QStringLiteral("failcase")), QStringLiteral("fcError"));
    EXPECT_EQ(moGetObjectPropertyValueAsString(&s, QStringLiteral("Extra")), QStringLiteral("(variant)"));
    EXPECT_EQ(moGetObjectPropertyValueAsString(&s, QStringLiteral("Hidden")), QStringLiteral("False"));
    EXPECT_EQ(moGetObjectPropertyValueAsString(&s, QStringLiteral("Nothing")), QString());
}

} // namespace

// Tracked collections: the per-class traits, SQL literals, the three statement builders, change
// tracking and write-back against a stand-in database, population by exact column names and the
// comma-separated forms of a result set.
#include "StreetShiftEnv.h"
#include "platform/Regional.h"
#include "sysdata/moAdvancedCollection.h"
#include "sysdata/moDatabaseManagerRTTI.h"

#include <gtest/gtest.h>

using namespace orvo::test;

class TTrackedItem : public TmoAdvCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int ID READ ID WRITE SetID)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(double Amount READ Amount WRITE SetAmount)
    Q_PROPERTY(bool Flag READ Flag WRITE SetFlag)
    Q_PROPERTY(QDateTime When READ When WRITE SetWhen)
public:
    Q_INVOKABLE explicit TTrackedItem(TCollectionBase* Collection = nullptr)
        : TmoAdvCollectionItem(Collection) {}
    int ID() const { return FID; }
    void SetID(int AValue) { FID = AValue; }
    QString Name() const { return FName; }
    void SetName(const QString& AValue) { FName = AValue; }
    double Amount() const { return FAmount; }
    void SetAmount(double AValue) { FAmount = AValue; }
    bool Flag() const { return FFlag; }
    void SetFlag(bool AValue) { FFlag = AValue; }
    QDateTime When() const { return FWhen; }
    void SetWhen(const QDateTime& AValue) { FWhen = AValue; }

private:
    int FID = 0;
    QString FName;
    double FAmount = 0;
    bool FFlag = false;
    QDateTime FWhen{QDate(2024, 1, 31), QTime(13, 5)};
};

class TTrackedList : public TmoAdvCollection<TTrackedItem> {
    Q_OBJECT
public:
    explicit TTrackedList(const TmoAdvClassAttributes& AAttributes = TmoAdvAttributes::Of<TTrackedList>())
        : TmoAdvCollection<TTrackedItem>(AAttributes) {}
    void OnAfterPopulate(TTrackedItem* ANewItem) override { Populated << ANewItem->ID(); }
    QList<int> Populated;
};

// A descendant that declares nothing of its own.
class TPlainList : public TTrackedList {};

template <>
struct AdvCollectionAttribute<TTrackedList> {
    static TmoAdvCollectionProps Props() { return AdvCollectionProps("ID", "Tracked", "ID", ""); }
};
template <>
struct DBPopulateAttribute<TTrackedList> {
    static TmoDBPopulateProps Props() { return DBPopulateProps("", "Flag=1", "When"); }
};

struct TCustomerLike {};
template <>
struct AdvCollectionAttribute<TCustomerLike> {
    static TmoAdvCollectionProps Props() { return AdvCollectionProps("InvLink", "Customer", "InvLink", ""); }
};
template <>
struct DBPopulateAttribute<TCustomerLike> {
    static TmoDBPopulateProps Props() { return DBPopulateProps("InvLink", "Active=1", ""); }
};

namespace {

TEST(TrackedCollectionTraits, ReadFromTheConcreteClassOnly) {
    const TTrackedList customers(TmoAdvAttributes::Of<TCustomerLike>());
    EXPECT_EQ(customers.PopulateSQL(), u"SELECT * FROM [Customer]  WHERE ( Active=1 )  ORDER BY InvLink");
    // An empty order falls back to the identity column.
    const TTrackedList tracked;
    EXPECT_EQ(tracked.PopulateSQL(), u"SELECT * FROM [Tracked]  WHERE ( Flag=1 )  ORDER BY ID");
    EXPECT_EQ(tracked.KeyFields(), QStringList{QStringLiteral("ID")});
    EXPECT_FALSE(TmoAdvAttributes::GetAdvCollectionAttr<TPlainList>().has_value());
    EXPECT_FALSE(TmoAdvAttributes::GetDBPopulateAttr<TPlainList>().has_value());
}

TEST(TrackedCollectionSQL, LiteralsByKindWhateverTheLocale) {
    orvo::regional::setLocale(QLocale(QLocale::German, QLocale::Germany));
    const std::pair<QVariant, const char16_t*> cases[] = {
        {QStringLiteral("O'Brien"), u"'O''Brien'"},
        {QStringLiteral("Ærø 'x'"), u"N'Ærø ''x'''"},
        {QString(), u"''"},
        {true, u"1"},
        {false, u"0"},
        {QDateTime(QDate(2024, 1, 31), QTime(13, 5)), u"'20240131 13:05:00'"},
        {QDateTime(), u"NULL"},
        {12.5, u"12.5"},
        {-0.125, u"-0.125"},
        {1e20, u"1e+20"},
        {42, u"42"},
        {qlonglong(-9000000000), u"-9000000000"},
        {QVariant(), u"NULL"},
    };
    for (const auto& [value, literal] : cases)
        EXPECT_EQ(TmoRTTIDataset::ValueAsSQL(value), QString::fromUtf16(literal)) << value.typeName();
    orvo::regional::reset();
}

TEST(TrackedCollectionSQL, TheThreeStatements) {
    TTrackedList list;
    TTrackedItem* item = list.Add();
    item->SetID(7);
    item->SetName(QStringLiteral("x'y"));
    item->SetAmount(2.5);
    item->SetFlag(true);
    // Properties in sorted order (Amount, Flag, ID, Name, When); the identity left out and selected.
    EXPECT_EQ(TmoRTTIDataset::ObjectSQLInsert(item, QStringLiteral("Tracked"), QString(), true,
                                              QStringLiteral("ID")),
              u"INSERT INTO [Tracked] ( [Amount],[Flag],[Name],[When] )  VALUES ( 2.5,1,'x''y','20240131 "
              u"13:05:00' ); "
              u"SELECT CAST( SCOPE_IDENTITY() AS INT ) AS [ID] ");
    EXPECT_EQ(TmoRTTIDataset::ObjectSQLInsert(item, QStringLiteral("Tracked"), QStringLiteral("when,flag"),
                                              false, QStringLiteral("ID")),
              u"INSERT INTO [Tracked] ( [Amount],[ID],[Name] )  VALUES ( 2.5,7,'x''y' )");
    // The list's own: When excluded from inserts by its trait.
    EXPECT_EQ(list.ItemInsertSQL(item),
              u"INSERT INTO [Tracked] ( [Amount],[Flag],[Name] )  VALUES ( 2.5,1,'x''y' ); "
              u"SELECT CAST( SCOPE_IDENTITY() AS INT ) AS [ID] ");
    EXPECT_EQ(TmoRTTIDataset::ObjectSQLUpdate(item, QStringLiteral("Tracked"), QStringLiteral("ID"),
                                              {QStringLiteral("Name"), QStringLiteral("Amount"),
                                               QStringLiteral("Name"), QStringLiteral("Missing"),
                                               QStringLiteral("name")}),
              u"UPDATE [Tracked] SET Name='x''y',Amount=2.5 WHERE [ID]=7");
    EXPECT_EQ(TmoRTTIDataset::ObjectSQLDelete(item, QStringLiteral("Tracked"), QStringLiteral("ID")),
              u"DELETE FROM [Tracked] WHERE [ID] = 7");
}

TEST(TrackedCollectionTracking, ChangedNamesOnceInFirstChangeOrder) {
    TTrackedList list;
    TTrackedItem* item = list.Add();
    EXPECT_FALSE(item->IsNew() || item->IsUpdated() || item->IsDeleted());
    list.UpdateItemProperties(item, {QStringLiteral("Name"), QStringLiteral("Amount")},
                              {QStringLiteral("a"), 1.5});
    list.UpdateItemProperties(item, {QStringLiteral("Flag"), QStringLiteral("Name")},
                              {true, QStringLiteral("b")});
    EXPECT_TRUE(item->IsUpdated());
    EXPECT_EQ(item->UpdatedProperties(),
              (QStringList{QStringLiteral("Name"), QStringLiteral("Amount"), QStringLiteral("Flag")}));
    EXPECT_EQ(item->Name(), u"b");
    EXPECT_EQ(list.ItemUpdateSQL(item), u"UPDATE [Tracked] SET Name='b',Amount=1.5,Flag=1 WHERE [ID]=0");
    item->SetIsUpdated(false);
    EXPECT_TRUE(item->UpdatedProperties().isEmpty());
    list.DeleteItem(item);
    EXPECT_EQ(list.Count(), 0);
    ASSERT_EQ(list.DeleteListCount(), 1);
    EXPECT_TRUE(list.DeleteListItem(0)->IsDeleted());
}

class TrackedCollectionDB : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StreetShiftEnv& env = StreetShiftEnv::start();
        auto admin = env.odbc(QStringLiteral("master"));
        ASSERT_TRUE(admin->exec(QStringLiteral("CREATE DATABASE kxTrack")).ok);
        auto db = env.odbc(QStringLiteral("kxTrack"));
        ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE Tracked (ID int IDENTITY(1,1) PRIMARY KEY, Name "
                                            "nvarchar(5), Amount float, Flag bit, [When] datetime)"))
                        .ok);
    }
    static void TearDownTestSuite() { StreetShiftEnv::stop(); }
    void SetUp() override {
        FManager.SetConnectionString(StreetShiftEnv::start().oledb(QStringLiteral("kxTrack")));
        FManager.Initialise();
        ASSERT_TRUE(FManager.Connect(true));
        FClient = StreetShiftEnv::start().odbc(QStringLiteral("kxTrack"));
        FClient->exec(QStringLiteral("DELETE FROM Tracked"));
    }
    TmoDBManager FManager;
    std::unique_ptr<OdbcClient> FClient;
};

TEST_F(TrackedCollectionDB, WriteBackStopsAtTheFirstFailureAndKeepsTheRest) {
    TTrackedList list;
    for (const char* name : {"one", "two", "three"}) {
        TTrackedItem* item = list.Add();
        item->SetName(QLatin1String(name));
        item->SetFlag(true);
        list.OnAfterAdded(item);
    }
    ASSERT_TRUE(list.InsertToDB(&FManager));
    for (const TTrackedItem* item : list) {
        EXPECT_FALSE(item->IsNew());
        EXPECT_EQ(scalar(*FClient, QStringLiteral("SELECT Name FROM Tracked WHERE ID = %1").arg(item->ID())),
                  item->Name());
    }

    // The second new name is longer than the column: SQL Server refuses it (8152).
    const QStringList names{QStringLiteral("uno"), QStringLiteral("far too long"), QStringLiteral("tres")};
    for (int i = 0; i < 3; ++i)
        list.UpdateItemProperties(list.Items(i), {QStringLiteral("Name")}, {names[i]});
    EXPECT_FALSE(list.UpdateToDB(&FManager));
    EXPECT_FALSE(list.Items(0)->IsUpdated());
    EXPECT_TRUE(list.Items(1)->IsUpdated());
    EXPECT_EQ(list.Items(1)->UpdatedProperties(), QStringList{QStringLiteral("Name")});
    EXPECT_TRUE(list.Items(2)->IsUpdated());
    EXPECT_EQ(
        scalar(*FClient, QStringLiteral("SELECT Name FROM Tracked WHERE ID = %1").arg(list.Items(0)->ID())),
        u"uno");
    EXPECT_EQ(
        scalar(*FClient, QStringLiteral("SELECT Name FROM Tracked WHERE ID = %1").arg(list.Items(2)->ID())),
        u"three");

    // A failed insert keeps the item new, for the next write-back.
    TTrackedItem* refused = list.Add();
    refused->SetName(QStringLiteral("much too long"));
    list.OnAfterAdded(refused);
    EXPECT_FALSE(list.InsertToDB(&FManager));
    EXPECT_TRUE(refused->IsNew());
    EXPECT_EQ(refused->ID(), 0);
    list.Delete(refused->Index());

    list.DeleteItem(list.Items(2));
    list.DeleteItem(list.Items(0));
    EXPECT_TRUE(list.DeleteToDB(&FManager));
    EXPECT_EQ(list.DeleteListCount(), 0);
    EXPECT_EQ(scalar(*FClient, QStringLiteral("SELECT COUNT(*) FROM Tracked")), u"1");
}

TEST_F(TrackedCollectionDB, PopulationMatchesColumnNamesExactly) {
    ASSERT_TRUE(
        FClient
            ->exec(QStringLiteral("INSERT INTO Tracked (Name, Amount, Flag, [When]) VALUES ('b', 0.25, 1, "
                                  "'20240131 13:05:00'), ('a', NULL, 1, NULL), ('z', 1, 0, NULL)"))
            .ok);
    TTrackedList list;
    list.SimplePopulate(&FManager);
    ASSERT_EQ(list.Count(), 2); // Flag=1 only
    EXPECT_EQ(list.Populated, (QList<int>{list.Items(0)->ID(), list.Items(1)->ID()}));
    EXPECT_EQ(list.Items(0)->Name(), u"b");
    EXPECT_DOUBLE_EQ(list.Items(0)->Amount(), 0.25);
    EXPECT_EQ(list.Items(0)->When(), QDateTime(QDate(2024, 1, 31), QTime(13, 5)));
    EXPECT_DOUBLE_EQ(list.Items(1)->Amount(), 0); // NULL
    EXPECT_FALSE(list.Items(0)->IsNew() || list.Items(0)->IsUpdated());

    // A column spelt in other letter case is not taken.
    TTrackedList other;
    TmoRTTIDatabaseManager::PopulateFromSQLQuery(&FManager, QStringLiteral("SELECT 5 AS ID, 'x' AS NAME"),
                                                 &other);
    ASSERT_EQ(other.Count(), 1);
    EXPECT_EQ(other.Items(0)->ID(), 5);
    EXPECT_TRUE(other.Items(0)->Name().isEmpty());
    // A failing query adds nothing.
    TmoRTTIDatabaseManager::PopulateFromSQLQuery(&FManager, QStringLiteral("SELECT * FROM NoSuchTable"),
                                                 &other);
    EXPECT_EQ(other.Count(), 1);
}

TEST_F(TrackedCollectionDB, CommaSeparatedFormsSortFieldsByName) {
    TmoDBManager::TQueryPtr set;
    ASSERT_TRUE(FManager.OpenQuery(
        QStringLiteral(
            "SELECT 'x,1' AS b, 'say \"hi\"' AS a, 'plain text' AS [c d] UNION ALL SELECT '', '', ''"),
        set));
    QStringList csv;
    TmoRTTIDataset::DatasetToCSV(set.get(), csv);
    EXPECT_EQ(csv,
              (QStringList{QStringLiteral("a,b,\"c d\""),
                           QStringLiteral("\"say \"\"hi\"\"\",\"x,1\",plain text"), QStringLiteral(",,")}));
    QStringList csnv;
    TmoRTTIDataset::DatasetToCSNV(set.get(), csnv);
    EXPECT_EQ(csnv, (QStringList{QStringLiteral("\"a=say \"\"hi\"\"\",\"b=x,1\",c d=plain text"),
                                 QStringLiteral("a=,b=,c d=")}));
    ASSERT_TRUE(FManager.OpenQuery(QStringLiteral("SELECT '' AS only"), set));
    QStringList single;
    TmoRTTIDataset::DatasetToCSV(set.get(), single);
    EXPECT_EQ(single, (QStringList{QStringLiteral("only"), QStringLiteral("\"\"")}));
}

} // namespace

#include "TrackedCollectionTest.moc"

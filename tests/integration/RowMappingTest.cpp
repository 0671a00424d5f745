// Rows of the stand-in mapped onto objects: column names matched without regard to case, the field
// text rules for nulls, numbers and dates, and one item per row.
#include "StandinServer.h"
#include "TestSupport.h"
#include "database/moDatabaseManager.h"
#include "platform/Clock.h"
#include "sysdata/moCollection.h"
#include "sysdata/moRTTIDataset.h"

#include <gtest/gtest.h>

using namespace orvo;

namespace {

class TRowItem : public TmoCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int A READ A WRITE SetA)
    Q_PROPERTY(QString Telephone READ Telephone WRITE SetTelephone)
    Q_PROPERTY(QDateTime C READ C WRITE SetC)
    Q_PROPERTY(double D READ D WRITE SetD)
    Q_PROPERTY(bool E READ E WRITE SetE)
    Q_PROPERTY(QString DText READ DText WRITE SetDText)
public:
    Q_INVOKABLE explicit TRowItem(TCollectionBase* c = nullptr) : TmoCollectionItem(c) {}
    int A() const { return FA; }
    void SetA(int v) { FA = v; }
    QString Telephone() const { return FTelephone; }
    void SetTelephone(const QString& v) { FTelephone = v; }
    QDateTime C() const { return FC; }
    void SetC(const QDateTime& v) { FC = v; }
    double D() const { return FD; }
    void SetD(double v) { FD = v; }
    bool E() const { return FE; }
    void SetE(bool v) { FE = v; }
    QString DText() const { return FDText; }
    void SetDText(const QString& v) { FDText = v; }

private:
    int FA = -1;
    QString FTelephone = QStringLiteral("unset");
    QDateTime FC = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    double FD = -1;
    bool FE = false;
    QString FDText = QStringLiteral("unset");
};

} // namespace

TEST(RowMapping, DatasetToCollectionFollowsTheFieldTextRules) {
    test::StandinServer::Options options;
    options.password = test::StandinServer::awkwardPassword();
    test::StandinServer server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    TmoDBManager manager;
    manager.SetConnectionString(server.oledbConnectionString(QStringLiteral("master")));
    manager.Initialise();
    for (const char* sql :
         {"CREATE DATABASE Rows",
          "CREATE TABLE Rows.dbo.R (A int NULL, B varchar(20) NULL, C datetime NULL, D float NULL, "
          "E bit NULL)",
          "INSERT INTO Rows.dbo.R VALUES (5, '021 555', '2024-01-31 12:00:00', 2.5, 1)",
          "INSERT INTO Rows.dbo.R VALUES (NULL, NULL, NULL, NULL, NULL)"})
        ASSERT_TRUE(manager.ExecQuery(QString::fromUtf8(sql)))
            << sql << manager.ConnectionError().toStdString();

    TmoDBManager::TQueryPtr set;
    ASSERT_TRUE(manager.OpenQuery(
        QStringLiteral("SELECT A, B AS TELEPHONE, C, D, E, D AS dtext FROM Rows.dbo.R ORDER BY A DESC"),
        set));
    TCollection<TRowItem> items;
    DatasetToCollection(&items, set.get());
    ASSERT_EQ(items.Count(), 2);
    const TRowItem* full = items.Items(0);
    EXPECT_EQ(full->A(), 5);
    EXPECT_EQ(full->Telephone(), QStringLiteral("021 555"));
    EXPECT_EQ(full->C(), QDateTime(QDate(2024, 1, 31), QTime(12, 0)));
    EXPECT_DOUBLE_EQ(full->D(), 2.5);
    EXPECT_TRUE(full->E());
    const TRowItem* nulls = items.Items(1);
    EXPECT_EQ(nulls->A(), 0);
    EXPECT_EQ(nulls->Telephone(), QString());
    EXPECT_EQ(nulls->C(), clock::fromDays(0));
    EXPECT_DOUBLE_EQ(nulls->D(), 0);
    EXPECT_FALSE(nulls->E());
    EXPECT_EQ(nulls->DText(), QStringLiteral("0")); // a null number reads as "0"

    ASSERT_TRUE(manager.OpenQuery(QStringLiteral("SELECT A FROM Rows.dbo.R WHERE A = 99"), set));
    DatasetToCollection(&items, set.get());
    EXPECT_EQ(items.Count(), 2); // an empty set adds nothing

    // A text that is not a number stops the mapping with an error; items made so far stay.
    ASSERT_TRUE(manager.OpenQuery(QStringLiteral("SELECT B AS A FROM Rows.dbo.R ORDER BY A DESC"), set));
    TCollection<TRowItem> broken;
    EXPECT_THROW(DatasetToCollection(&broken, set.get()), Exception);
    EXPECT_EQ(broken.Count(), 1);
}

#include "RowMappingTest.moc"

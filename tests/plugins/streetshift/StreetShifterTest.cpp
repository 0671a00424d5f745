// The street shifter end to end: the sample's street tables loaded from one stand-in database
// through ODBC and inserted into an empty one, checked with independent SQL on both sides.
#include "StreetShiftEnv.h"
#include "moStreetShifter.h"
#include "platform/Regional.h"

#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

class StreetShifterTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { StreetShiftEnv::start(); }
    static void TearDownTestSuite() { StreetShiftEnv::stop(); }
    StreetShiftEnv& env() { return StreetShiftEnv::start(); }
};

QStringList rowsOf(OdbcClient& AClient, const QString& ASql) {
    const OdbcResult r = AClient.exec(ASql);
    EXPECT_TRUE(r.ok) << ASql.toStdString();
    QStringList lines;
    for (const auto& row : r.rows) {
        QStringList cells;
        for (const QVariant& v : row)
            cells << (v.isValid() ? v.toString() : QStringLiteral("NULL"));
        lines << cells.join(u'|');
    }
    lines.sort();
    return lines;
}

// Every street with the values of the rows it points at, and every customer with its street.
const char* const StreetView =
    "SELECT n.STREET, s.UPPERBOUND, s.LOWERBOUND, s.Conflict, g.GridRef, g.Deliver, "
    "CONVERT(varchar(30), g.TravelTime, 121), g.DelivChg, b.SUBURB, b.POSTCODE FROM Street s "
    "JOIN StreetNames n ON n.ID = s.StreetRef JOIN GridRef g ON g.ID = s.GridRefLink "
    "JOIN Suburb b ON b.ID = s.SuburbRef";
const char* const CustomerView =
    "SELECT c.TELEPHONE, c.LASTNAME, c.FIRSTNAME, c.FLAT, c.STREETNO, c.emailAddress, c.DESCRIPTN, c.NOTES, "
    "c.Cell, c.HOAX, c.ReceiveEmail, c.ReceiveSMS, n.STREET, s.UPPERBOUND FROM Customer c "
    "LEFT JOIN Street s ON s.ID = c.StreetLink LEFT JOIN StreetNames n ON n.ID = s.StreetRef WHERE c.ACTIVE "
    "= 1";

TEST_P(StreetShifterTest, CopiesEveryRowWithItsLinksThroughTheNewIdentities) {
    const int level = GetParam();
    const QString dest = env().emptyDestination(QStringLiteral("kxCopy%1").arg(level), level);
    auto source = env().odbc(QStringLiteral("kxSQL"));
    auto target = env().odbc(dest);

    TStreetShifter shifter;
    shifter.SetUseCustomers(true);
    shifter.Initialise(env().oledb(QStringLiteral("kxSQL")), env().oledb(dest));
    EXPECT_EQ(shifter.DestCompatibility(), level);
    shifter.LoadData();
    TStreetsDatastore* data = shifter.Datastore();
    EXPECT_EQ(data->GridRefList()->Count(),
              scalar(*source, QStringLiteral("SELECT COUNT(*) FROM GridRef")).toInt());
    EXPECT_EQ(data->StreetsLists()->Count(),
              scalar(*source, QStringLiteral("SELECT COUNT(*) FROM Street")).toInt());
    EXPECT_EQ(data->CustomerList()->Count(),
              scalar(*source, QStringLiteral("SELECT COUNT(*) FROM Customer WHERE Active = 1")).toInt());
    ASSERT_GT(data->StreetsLists()->Count(), 0);

    QStringList debug;
    shifter.InsertData(debug);
    EXPECT_TRUE(debug.isEmpty()) << debug.join(u'\n').toStdString();

    // Same values on both sides, joined through each side's own identities.
    EXPECT_EQ(rowsOf(*target, QLatin1String(StreetView)), rowsOf(*source, QLatin1String(StreetView)));
    EXPECT_EQ(rowsOf(*target, QLatin1String(CustomerView)), rowsOf(*source, QLatin1String(CustomerView)));
    // Customers without a street (0 or NULL in the source) have NULL; the others a real street.
    EXPECT_EQ(scalar(*target, QStringLiteral("SELECT COUNT(*) FROM Customer WHERE StreetLink IS NULL")),
              scalar(*source, QStringLiteral("SELECT COUNT(*) FROM Customer WHERE Active = 1 AND "
                                             "(StreetLink IS NULL OR StreetLink = 0)")));
    EXPECT_EQ(
        scalar(*target, QStringLiteral("SELECT COUNT(*) FROM Customer c WHERE c.StreetLink IS NOT NULL AND "
                                       "NOT EXISTS (SELECT * FROM Street s WHERE s.ID = c.StreetLink)")),
        u"0");
    // The rows got new identifiers, which the items recorded.
    const TStreet* first = data->StreetsLists()->First();
    EXPECT_NE(first->NewID, first->ID());
    EXPECT_EQ(scalar(*target, QStringLiteral("SELECT StreetRef FROM Street WHERE ID = %1").arg(first->NewID)),
              QString::number(data->StreetNamesList()->Find(first->StreetRef())->NewID));
    EXPECT_EQ(data->StreetsLists()->NewCount(), data->StreetsLists()->Count());
    EXPECT_EQ(data->CustomerList()->NewCount(), data->CustomerList()->Count());
    // The street name trigger is on again.
    EXPECT_EQ(
        scalar(*target, QStringLiteral("SELECT is_disabled FROM sys.triggers WHERE name = 'AddStreetName'")),
        u"0");
}

INSTANTIATE_TEST_SUITE_P(Levels, StreetShifterTest, ::testing::Values(100, 80));

TEST_P(StreetShifterTest, AStreetWhoseGridReferenceFailedIsSkippedAndItsCustomersReported) {
    const int level = GetParam();
    const QString dest = env().emptyDestination(QStringLiteral("kxFail%1").arg(level), level);
    TStreetShifter shifter;
    shifter.SetUseCustomers(true);
    shifter.Initialise(env().oledb(QStringLiteral("kxSQL")), env().oledb(dest));
    shifter.LoadData();
    TStreetsDatastore* data = shifter.Datastore();
    // Longer than the column's 10 characters: the destination refuses it (8152).
    TGridRef* broken = data->GridRefList()->First();
    broken->SetGridRef(QStringLiteral("Much too long"));

    QStringList debug;
    shifter.InsertData(debug);
    EXPECT_EQ(broken->NewID, -1);
    ASSERT_FALSE(debug.isEmpty());
    EXPECT_TRUE(debug.front().startsWith(u"Error: ")) << debug.front().toStdString();
    int skipped = 0;
    QStringList expected{debug.front()};
    for (const TStreet* street : *data->StreetsLists()) {
        if (street->GridRefLink() == broken->ID()) {
            EXPECT_EQ(street->NewID, -1);
            ++skipped;
        } else {
            EXPECT_GT(street->NewID, 0);
        }
    }
    for (const TCustomer* customer : *data->CustomerList()) {
        const TStreet* street = data->StreetsLists()->Find(customer->StreetLink());
        if (street && street->GridRefLink() == broken->ID()) {
            expected << QStringLiteral("Street was not added: %1").arg(customer->StreetLink());
            EXPECT_EQ(customer->NewInvLink, -1);
        }
    }
    ASSERT_GT(skipped, 0);
    EXPECT_EQ(debug, expected);
    auto target = env().odbc(dest);
    EXPECT_EQ(scalar(*target, QStringLiteral("SELECT COUNT(*) FROM Street")).toInt(),
              data->StreetsLists()->Count() - skipped);
    EXPECT_EQ(data->StreetsLists()->NewCount(), data->StreetsLists()->Count() - skipped);
}

// Quotes, brackets, letters outside Latin-1 and a decimal comma locale arrive as they were.
TEST_F(StreetShifterTest, AwkwardTextsAndADecimalCommaArriveUnchanged) {
    const QString dest = env().emptyDestination(QStringLiteral("kxText"));
    orvo::regional::setLocale(QLocale(QLocale::German, QLocale::Germany));
    TStreetShifter shifter;
    shifter.SetUseCustomers(true);
    shifter.Initialise(QString(), env().oledb(dest));
    TStreetsDatastore* data = shifter.Datastore();
    TGridRef* grid = data->GridRefList()->Add();
    grid->SetID(7);
    grid->SetGridRef(QStringLiteral("Ω'[9]"));
    grid->SetDelivChg(12.5);
    grid->SetDeliver(true);
    grid->SetTravelTime(QDateTime(QDate(1899, 12, 30), QTime(0, 25, 30)));
    TSuburb* suburb = data->SuburbList()->Add();
    suburb->SetID(3);
    suburb->SetSUBURB(QStringLiteral("O'Brien ]Park[ Ærø"));
    suburb->SetPOSTCODE(QStringLiteral("7,5"));
    TStreetNames* name = data->StreetNamesList()->Add();
    name->SetID(4);
    name->SetSTREET(QStringLiteral("Улица 'Мира'"));
    TStreet* street = data->StreetsLists()->Add();
    street->SetID(9);
    street->SetGridRefLink(7);
    street->SetSuburbRef(3);
    street->SetStreetRef(4);
    TCustomer* customer = data->CustomerList()->Add();
    customer->SetInvLink(11);
    customer->SetStreetLink(9);
    customer->SetLASTNAME(QStringLiteral("D'Arcy [Jr]"));
    customer->SetNOTES(QStringLiteral("東京 -- ; DROP TABLE x"));
    data->RebuildIndexes();

    QStringList debug;
    shifter.InsertData(debug);
    orvo::regional::reset();
    EXPECT_TRUE(debug.isEmpty()) << debug.join(u'\n').toStdString();
    auto target = env().odbc(dest);
    EXPECT_EQ(rowsOf(*target,
                     QStringLiteral("SELECT g.GridRef, g.DelivChg, CONVERT(varchar(8), g.TravelTime, 108), "
                                    "b.SUBURB, b.POSTCODE, n.STREET, c.LASTNAME, c.NOTES FROM Customer c "
                                    "JOIN Street s ON s.ID = c.StreetLink JOIN GridRef g ON g.ID = "
                                    "s.GridRefLink JOIN Suburb b ON b.ID = s.SuburbRef JOIN StreetNames n "
                                    "ON n.ID = s.StreetRef")),
              QStringList{QStringLiteral("Ω'[9]|12.5|00:25:30|O'Brien ]Park[ Ærø|7,5|Улица 'Мира'|D'Arcy "
                                         "[Jr]|東京 -- ; DROP TABLE x")});
}

TEST_F(StreetShifterTest, InsertBeforeAnyLoadInsertsNothing) {
    const QString dest = env().emptyDestination(QStringLiteral("kxNothing"));
    TStreetShifter shifter;
    shifter.Initialise(QString(), env().oledb(dest));
    QStringList debug;
    shifter.InsertData(debug);
    EXPECT_TRUE(debug.isEmpty());
    auto target = env().odbc(dest);
    EXPECT_EQ(scalar(*target,
                     QStringLiteral("SELECT (SELECT COUNT(*) FROM GridRef) + (SELECT COUNT(*) FROM Street)")),
              u"0");
}

} // namespace

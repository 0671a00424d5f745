// The street shifter's INSERT statements as the destination receives them, on both sides of
// compatibility level 80, under a decimal-comma locale.
#include "moStreetShifter.h"
#include "platform/Regional.h"

#include <gtest/gtest.h>

namespace {

class StreetStatementsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { orvo::regional::setLocale(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { orvo::regional::reset(); }
};

TEST_P(StreetStatementsTest, EveryTableWithItsOutputClause) {
    const bool output = GetParam() > 80;
    TStreetShifter shifter;
    shifter.SetDestCompatibility(GetParam());
    const QString id = output ? QStringLiteral("OUTPUT [Inserted].[ID] ") : QString();

    TStreetsDatastore& data = *shifter.Datastore();
    TGridRef* grid = data.GridRefList()->Add();
    grid->SetGridRef(QStringLiteral("A'1"));
    grid->SetDeliver(true);
    grid->SetTravelTime(QDateTime(QDate(1899, 12, 30), QTime(0, 25, 30)));
    grid->SetDelivChg(12.5);
    EXPECT_EQ(
        shifter.GridRefInsertSQL(*grid),
        QStringLiteral("INSERT INTO [GridRef] ( [GridRef], [Deliver], [TravelTime], [DelivChg] ) %1 \r\n "
                       "VALUES ( 'A''1', 1, '18991230 00:25:30', 12.50 ) ")
            .arg(id));

    TSuburb* suburb = data.SuburbList()->Add();
    suburb->SetSUBURB(QStringLiteral("Sea Point"));
    suburb->SetPOSTCODE(QStringLiteral("8005"));
    EXPECT_EQ(shifter.SuburbInsertSQL(*suburb),
              QStringLiteral(
                  "INSERT INTO [Suburb] ( [Suburb], [PostCode] ) %1 \r\n VALUES ( 'Sea Point', '8005' ) ")
                  .arg(id));

    TStreetNames* name = data.StreetNamesList()->Add();
    name->SetSTREET(QStringLiteral("Main Road"));
    EXPECT_EQ(
        shifter.StreetNameInsertSQL(*name),
        QStringLiteral("INSERT INTO [StreetNames] ( [Street] ) %1 \r\n VALUES ( 'Main Road' ) ").arg(id));

    TStreet* street = data.StreetsLists()->Add();
    street->SetUPPERBOUND(200);
    street->SetLOWERBOUND(100);
    street->SetConflict(1);
    EXPECT_EQ(
        shifter.StreetInsertSQL(41, *street, 42, 43),
        QStringLiteral("INSERT INTO [Street] ( [StreetRef], [UpperBound], [LowerBound],\r\n[GridRefLink], "
                       "[SuburbRef], [Conflict] ) %1\r\nVALUES ( 41, 200, 100, 42, 43, 1 )")
            .arg(id));

    // The customer table's identity column is InvLink.
    TCustomer* customer = data.CustomerList()->Add();
    customer->SetTELEPHONE(QStringLiteral("021 555"));
    customer->SetLASTNAME(QStringLiteral("O'Neil"));
    customer->SetACTIVE(true);
    customer->SetReceiveSMS(true);
    const QString head =
        QStringLiteral("INSERT INTO [Customer] ( [Telephone], [Fax], [EmailAddress], [LastName],\r\n"
                       "[FirstName], [Flat], [Address2], [StreetNo],\r\n"
                       "[StreetLink], [Descriptn], [Hoax], [Notes],\r\n"
                       "[Active], [Cell], [ReceiveEmail], [ReceiveSMS] )\r\n%1\r\n")
            .arg(output ? QStringLiteral("OUTPUT [Inserted].[InvLink] ") : QString());
    EXPECT_EQ(shifter.CustomerInsertSQL(*customer, 44),
              head + QStringLiteral(
                         "VALUES ( '021 555', '', '', 'O''Neil',\r\n'', '', '', '',\r\n44, '', 0, '',\r\n"
                         "1, '', 0, 1 )"));
    EXPECT_TRUE(shifter.CustomerInsertSQL(*customer, 0).contains(u"\r\nNULL, '', 0, '',\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Levels, StreetStatementsTest, ::testing::Values(80, 81, 100));

} // namespace

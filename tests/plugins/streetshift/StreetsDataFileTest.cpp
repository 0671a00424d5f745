// The data file: the exact document for a small container, reading it back, the key indexes and
// what a bad file does.
#include "TestSupport.h"
#include "moStreetsData.h"
#include "platform/Exception.h"
#include "platform/Regional.h"

#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

void addGridRef(TStreetsDatastore& AData, int AID, const QString& AText, double ACharge) {
    TGridRef* g = AData.GridRefList()->Add();
    g->SetID(AID);
    g->SetGridRef(AText);
    g->SetDeliver(AID % 2 == 1);
    g->SetTravelTime(QDateTime(QDate(1899, 12, 30), QTime(0, 5)));
    g->SetDelivChg(ACharge);
}

// Two grid references and nothing else, as the file must hold them (5 minutes is 5/1440 of a day,
// printed with 15 significant digits as Python's '%.15g' gives 0.00347222222222222).
const char* const TwoGridRefs = "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"no\"?>\r\n"
                                "<StreetsDatastore>\r\n"
                                "  <GridRefList>\r\n"
                                "    <GridRef>\r\n"
                                "      <ID>1</ID>\r\n"
                                "      <GridRef>A&apos;1 &amp; &#xC6;</GridRef>\r\n"
                                "      <Deliver>True</Deliver>\r\n"
                                "      <TravelTime>0.00347222222222222</TravelTime>\r\n"
                                "      <DelivChg>12.5</DelivChg>\r\n"
                                "    </GridRef>\r\n"
                                "    <GridRef>\r\n"
                                "      <ID>2</ID>\r\n"
                                "      <GridRef>B2</GridRef>\r\n"
                                "      <Deliver>False</Deliver>\r\n"
                                "      <TravelTime>0.00347222222222222</TravelTime>\r\n"
                                "      <DelivChg>0</DelivChg>\r\n"
                                "    </GridRef>\r\n"
                                "  </GridRefList>\r\n"
                                "  <SuburbList/>\r\n"
                                "  <StreetNamesList/>\r\n"
                                "  <StreetsLists/>\r\n"
                                "  <CustomerList/>\r\n"
                                "</StreetsDatastore>\r\n";

class StreetsDataFileTest : public ::testing::Test {
protected:
    void SetUp() override { orvo::regional::setLocale(QLocale::c()); }
    void TearDown() override { orvo::regional::reset(); }
    TempFolder FFolder;
};

TEST_F(StreetsDataFileTest, TwoGridReferencesGiveTheExactDocument) {
    TStreetsDatastore data;
    addGridRef(data, 1, QStringLiteral("A'1 & Æ"), 12.5);
    addGridRef(data, 2, QStringLiteral("B2"), 0);
    data.GridRefList()->First()->NewID = 77; // not part of the file
    const QString file = FFolder.file(QStringLiteral("StreetData.dat"));
    data.SaveToFile(file);
    EXPECT_EQ(readFile(file), QByteArray(TwoGridRefs));
}

TEST_F(StreetsDataFileTest, ReadingBackReplacesTheListsAndRebuildsTheIndexes) {
    const QString file = FFolder.file(QStringLiteral("two.dat"));
    writeFile(file, TwoGridRefs);
    TStreetsDatastore data;
    TSuburb* old = data.SuburbList()->Add();
    old->SetID(5);
    data.SuburbList()->RebuildIndex();
    data.LoadFromFile(file);
    ASSERT_EQ(data.GridRefList()->Count(), 2);
    EXPECT_EQ(data.SuburbList()->Count(), 0);
    EXPECT_TRUE(data.SuburbList()->IDKey().isEmpty());
    for (int id : {1, 2})
        ASSERT_NE(data.GridRefList()->Find(id), nullptr);
    const TGridRef* a = data.GridRefList()->Find(1);
    EXPECT_EQ(a->GridRef(), u"A'1 & Æ");
    EXPECT_TRUE(a->Deliver());
    EXPECT_EQ(a->TravelTime().time(), QTime(0, 5));
    EXPECT_DOUBLE_EQ(a->DelivChg(), 12.5);
    EXPECT_EQ(a->NewID, 0);
    // Loaded but never inserted: every item counts.
    EXPECT_EQ(data.GridRefList()->NewCount(), 2);
}

TEST_F(StreetsDataFileTest, ALaterItemWithTheSameKeyWinsTheIndex) {
    QByteArray text(TwoGridRefs);
    text.replace("<ID>2</ID>", "<ID>1</ID>");
    const QString file = FFolder.file(QStringLiteral("dup.dat"));
    writeFile(file, text);
    TStreetsDatastore data;
    data.LoadFromFile(file);
    EXPECT_EQ(data.GridRefList()->Count(), 2);
    EXPECT_EQ(data.GridRefList()->IDKey().size(), 1);
    EXPECT_EQ(data.GridRefList()->Find(1)->GridRef(), u"B2");
}

TEST_F(StreetsDataFileTest, CustomersAndStreetsRoundTrip) {
    TStreetsDatastore data;
    TStreet* street = data.StreetsLists()->Add();
    street->SetID(9);
    street->SetStreetRef(4);
    street->SetGRIDREF(QStringLiteral("C3"));
    TCustomer* customer = data.CustomerList()->Add();
    customer->SetInvLink(31);
    customer->SetLASTNAME(QStringLiteral("Ωmega \"quoted\" <b>"));
    customer->SetHOAX(true);
    const QString file = FFolder.file(QStringLiteral("c.dat"));
    data.SaveToFile(file);
    const QByteArray bytes = readFile(file);
    // Properties in declaration order.
    EXPECT_LT(bytes.indexOf("<InvLink>31</InvLink>"), bytes.indexOf("<TELEPHONE/>"));
    EXPECT_LT(bytes.indexOf("<StreetLink>0</StreetLink>"), bytes.indexOf("<HOAX>True</HOAX>"));

    TStreetsDatastore back;
    back.LoadFromFile(file);
    ASSERT_NE(back.CustomerList()->Find(31), nullptr);
    EXPECT_EQ(back.CustomerList()->Find(31)->LASTNAME(), customer->LASTNAME());
    EXPECT_EQ(back.CustomerList()->Find(31)->StreetLink(), 0);
    EXPECT_EQ(back.StreetsLists()->Find(9)->GRIDREF(), u"C3");
}

TEST_F(StreetsDataFileTest, ABadFileChangesNothingAndRaises) {
    TStreetsDatastore data;
    addGridRef(data, 1, QStringLiteral("A1"), 1);
    data.GridRefList()->RebuildIndex();
    const QString broken = FFolder.file(QStringLiteral("broken.dat"));
    writeFile(broken, QByteArray(TwoGridRefs).left(200));
    EXPECT_THROW(data.LoadFromFile(broken), orvo::Exception);
    EXPECT_THROW(data.LoadFromFile(FFolder.file(QStringLiteral("missing.dat"))), orvo::Exception);
    EXPECT_EQ(data.GridRefList()->Count(), 1);
    EXPECT_NE(data.GridRefList()->Find(1), nullptr);
    EXPECT_THROW(data.SaveToFile(FFolder.file(QStringLiteral("no/such/folder/x.dat"))), orvo::Exception);
}

} // namespace

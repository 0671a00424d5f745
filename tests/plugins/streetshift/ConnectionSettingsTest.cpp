// The connection dialog's reading and writing of OLE DB connection strings: strings pasted from a
// Windows installation come back unchanged, edits touch only their own keywords.
#include "moConnectionSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionSettingsTest, PastedStringsRoundTripUnchanged) {
    const char* const strings[] = {
        "Provider=SQLOLEDB.1;Password=Pw;Persist Security Info=True;User ID=sa;Initial Catalog=kxSQL;"
        "Data Source=STORE01\\SQLEXPRESS",
        "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=kxSQL;"
        "Data Source=(local);Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;"
        "Workstation ID=TILL2",
        "provider=sqloledb;data source=10.0.0.5,1433;initial catalog=Orvo;user id=support;"
        "password=\"a;b'c\";connect timeout=30",
        "Provider=SQLOLEDB;Data Source=host;Password='say \"hi\"';User ID=x"};
    for (const char* text : strings) {
        QString error;
        const auto settings = TConnectionSettings::FromString(QLatin1String(text), &error);
        ASSERT_TRUE(settings) << text << error.toStdString();
        EXPECT_EQ(settings->ToString().toStdString(), text);
    }
}

TEST(ConnectionSettingsTest, FieldsReadAnySpellingAndEditInPlace) {
    auto settings = TConnectionSettings::FromString(
        QStringLiteral(
            "provider=sqloledb;DATA SOURCE=host,1444;Initial catalog=one;UID=sa;PWD=\"p;w\";Extra=keep"),
        nullptr);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->Server(), u"host,1444");
    EXPECT_EQ(settings->Database(), u"one");
    EXPECT_EQ(settings->UserName(), u"sa");
    EXPECT_EQ(settings->Password(), u"p;w");
    EXPECT_FALSE(settings->IntegratedSecurity());
    settings->SetDatabase(QStringLiteral("two"));
    settings->SetPassword(QStringLiteral("n'ew;\"x"));
    EXPECT_EQ(settings->ToString(), u"provider=sqloledb;DATA SOURCE=host,1444;Initial catalog=two;UID=sa;"
                                    u"PWD=\"n'ew;\"\"x\";Extra=keep");
    // The translation to ODBC reads back what was written.
    QString error;
    const auto odbc = orvo::db::translateConnectionString(settings->ToString(), &error);
    ASSERT_TRUE(odbc) << error.toStdString();
    EXPECT_TRUE(odbc->Text.contains(u"PWD={n'ew;\"x};")) << odbc->Text.toStdString();

    settings->SetIntegratedSecurity(true);
    EXPECT_EQ(
        settings->ToString(),
        u"provider=sqloledb;DATA SOURCE=host,1444;Initial catalog=two;Extra=keep;Integrated Security=SSPI");
    settings->SetIntegratedSecurity(false);
    settings->SetUserName(QStringLiteral("clerk"));
    settings->SetServer(QStringLiteral("shop\\SQLEXPRESS"));
    EXPECT_EQ(settings->ToString(),
              u"provider=sqloledb;DATA SOURCE=shop\\SQLEXPRESS;Initial catalog=two;Extra=keep;User ID=clerk");
    EXPECT_EQ(
        settings->WithDatabase(QStringLiteral("master")),
        u"provider=sqloledb;DATA SOURCE=shop\\SQLEXPRESS;Initial catalog=master;Extra=keep;User ID=clerk");
}

TEST(ConnectionSettingsTest, UnreadableStringsAreRefusedWithAReason) {
    for (const char* text : {"Data Source", "Password=\"open;User ID=sa"}) {
        QString error;
        EXPECT_FALSE(TConnectionSettings::FromString(QLatin1String(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty());
    }
    const auto empty = TConnectionSettings::FromString(QString(), nullptr);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->ToString(), u"Provider=SQLOLEDB.1");
}

} // namespace

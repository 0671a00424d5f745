// BackupCourier's settings object, its file and its summary.
#include "backupcourier/moUploaderSettings.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Regional.h"
#include "platform/Settings.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using orvo::test::readFile;
using orvo::test::TempFolder;
using orvo::test::writeFile;

namespace {

// The clock is fixed to 2024-03-15 10:30:15, the locale to US English, and the working folder and
// support mailbox are overridden. This makes defaults and summaries repeatable. TearDown undoes
// all of it and frees the global object, which GlobalObjectLifecycle expects to start out null.
class UploaderSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvo::clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(10, 30, 15)));
        orvo::regional::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        orvo::settings::setOverride(QLatin1String(kWorkingFolderSetting), QStringLiteral("C:\\MSSQL7\\Temp"));
        orvo::settings::setOverride(QLatin1String(kSupportMailboxSetting),
                                    QStringLiteral("support@example.com"));
    }
    void TearDown() override {
        orvo::clock::reset();
        orvo::regional::reset();
        orvo::settings::clearOverrides();
        FreeUploaderSettings();
    }
};

// The defaults derive from the fixed clock. PurgeDate is midnight 180 days before 2024-03-15,
// which gives 2023-09-17. The schedule is 23:00 the same day.
TEST_F(UploaderSettingsTest, DefaultsAndTheirSummary) {
    const TUploaderSettings s;
    EXPECT_FALSE(s.DoUseExistingBackup());
    EXPECT_EQ(s.BackupFile(), QString());
    EXPECT_EQ(s.PurgeDate(), QDateTime(QDate(2023, 9, 17), QTime(0, 0)));
    EXPECT_EQ(s.ScheduleDateTime(), QDateTime(QDate(2024, 3, 15), QTime(23, 0)));
    EXPECT_TRUE(s.DoSchedulePurge());
    EXPECT_FALSE(s.WasUploading());

    // SettingSummary appends to the list it is given and keeps entries already there. Each section
    // is a heading, 35 dashes and its lines. Sections are separated by an empty entry, with none
    // after the last. The recipients come from the support mailbox override, and the time appears
    // as "11:00 PM" in the US locale.
    QStringList summary{QStringLiteral("kept")};
    s.SettingSummary(&summary);
    const QString dashes(35, QLatin1Char('-'));
    EXPECT_EQ(
        summary,
        (QStringList{QStringLiteral("kept"),
                     QStringLiteral("BACKUP"),
                     dashes,
                     QStringLiteral("You have chosen to generate a new backup"),
                     QStringLiteral("Backup Working Folder: C:\\MSSQL7\\Temp"),
                     QStringLiteral("The server will verify the backup before compressing it"),
                     QString(),
                     QStringLiteral("PURGE DATA"),
                     dashes,
                     QStringLiteral("You have chosen not to purge the data in the backup"),
                     QString(),
                     QStringLiteral("SCHEDULED"),
                     dashes,
                     QStringLiteral("The Backup/Purge is scheduled to run on 15 March 2024 at 11:00 PM"),
                     QString(),
                     QStringLiteral("NOTIFICATIONS"),
                     dashes,
                     QStringLiteral("Email Notifications Enabled"),
                     QStringLiteral("Recipient Addresses: support@example.com"),
                     QStringLiteral("Success Notifications Enabled"),
                     QStringLiteral("Failure Notifications Enabled")}));
}

TEST_F(UploaderSettingsTest, SummaryOfTheOtherChoices) {
    // The German locale changes the date's month name ("05 Januar 2024"). Turning verification off
    // drops the verify line. A password setting adds the AES-256 line, but its value never appears
    // in the summary.
    orvo::regional::setLocale(QLocale(QLocale::German, QLocale::Germany));
    orvo::settings::setOverride(QLatin1String(kVerifyBackupSetting), QStringLiteral("false"));
    orvo::settings::setOverride(QLatin1String(kArchivePasswordSetting), QStringLiteral("Harbour-42"));
    TUploaderSettings s;
    s.SetDoUseExistingBackup(true);
    s.SetBackupFile(QStringLiteral("/var/opt/mssql/backup/orvo.bak"));
    s.SetDoPurgeBackup(true);
    s.SetPurgeDate(QDateTime(QDate(2024, 1, 5), QTime(0, 0)));
    s.SetDoSchedulePurge(false);
    s.SetDoNotifyOnSuccess(false);
    s.SetDoNotifyOnFailure(false);
    QStringList summary;
    s.SettingSummary(&summary);
    // Items 2 to 6 follow the BACKUP heading and its dashes, up to the blank separator.
    EXPECT_EQ(summary.mid(2, 5),
              (QStringList{QStringLiteral("You have chosen to use an exising backup"),
                           QStringLiteral("Backup File = /var/opt/mssql/backup/orvo.bak"),
                           QStringLiteral("Backup Working Folder: C:\\MSSQL7\\Temp"),
                           QStringLiteral("The archive will be encrypted with AES-256"), QString()}));
    EXPECT_FALSE(summary.join(u'\n').contains(QStringLiteral("Harbour-42")));
    // Index 6 is the separator, 7 the PURGE DATA heading and 8 its dashes, so items 9 and 10 are
    // the purge lines.
    EXPECT_EQ(summary.mid(9, 2),
              (QStringList{QStringLiteral("You have chosen to purge the backup before upload"),
                           QStringLiteral("Purge All Data before the date 05 Januar 2024")}));
    EXPECT_TRUE(summary.contains(
        QStringLiteral("NOTE! You have chosen not to schedule the process, and will run it immediately!")));
    EXPECT_EQ(summary.mid(summary.size() - 2),
              (QStringList{QStringLiteral("Success Notifications DISABLED!"),
                           QStringLiteral("Failure Notifications DISABLED!")}));

    // With email turned off, the notifications section shrinks to its heading, its dashes and one
    // line.
    s.SetDoEmailNotifications(false);
    summary.clear();
    s.SettingSummary(&summary);
    EXPECT_EQ(summary.last(), QStringLiteral("Email Notifications are DISABLED!"));
    EXPECT_EQ(summary.at(summary.size() - 2), QString(35, QLatin1Char('-')));

    // A null list raises orvo::Exception with the method-prefixed message. ADD_FAILURE catches the
    // case where nothing is thrown.
    try {
        s.SettingSummary(nullptr);
        ADD_FAILURE() << "no error without a list";
    } catch (const orvo::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("[TUploaderSettings.SettingSummary] ASettingSummary is nil"));
    }
}

// The file uses a windows-1252 declaration, CRLF line ends and a two-space indent. Elements come
// in a fixed order, booleans are written as True/False, and "&" is escaped. WorkingFolder is
// written from the override even though it was never set.
TEST_F(UploaderSettingsTest, FileRoundTripAndForm) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("LastDBUploadSettings.xml"));
    TUploaderSettings s;
    s.SetDoUseExistingBackup(true);
    s.SetBackupFile(QStringLiteral("/backup/Orvo & Co.bak"));
    s.SetDoPurgeBackup(true);
    s.SetScheduleDateTime(QDateTime(QDate(2024, 3, 16), QTime(1, 45, 30)));
    s.SetEmailAddresses(QStringLiteral("a@example.com;b@example.com"));
    s.SetWasUploading(true);
    s.SetUploadingFile(QStringLiteral("/var/opt/mssql/temp/Medlow_Main_0042_1234.zip"));
    s.SaveToFile(path);

    // Dates are written as a day count, with the time of day as a fraction. For 01:45:30, 6330 s /
    // 86400 = 0.0732638889. PurgeDate is a midnight value, so it has no fraction.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"no\"?>\r\n"
        "<UploaderSettings>\r\n"
        "  <DoUseExistingBackup>True</DoUseExistingBackup>\r\n"
        "  <BackupFile>/backup/Orvo &amp; Co.bak</BackupFile>\r\n"
        "  <WorkingFolder>C:\\MSSQL7\\Temp</WorkingFolder>\r\n"
        "  <DoPurgeBackup>True</DoPurgeBackup>\r\n"
        "  <PurgeDate>45186</PurgeDate>\r\n"
        "  <DoSchedulePurge>True</DoSchedulePurge>\r\n"
        "  <ScheduleDateTime>45367.0732638889</ScheduleDateTime>\r\n"
        "  <DoEmailNotifications>True</DoEmailNotifications>\r\n"
        "  <EmailAddresses>a@example.com;b@example.com</EmailAddresses>\r\n"
        "  <DoNotifyOnSuccess>True</DoNotifyOnSuccess>\r\n"
        "  <DoNotifyOnFailure>True</DoNotifyOnFailure>\r\n"
        "  <WasUploading>True</WasUploading>\r\n"
        "  <UploadingFile>/var/opt/mssql/temp/Medlow_Main_0042_1234.zip</UploadingFile>\r\n"
        "</UploaderSettings>\r\n";
    EXPECT_EQ(readFile(path), expected);

    // A different clock gives the reader different defaults, so a field that was not read back
    // shows up in the comparison. Each field is compared through its named property.
    orvo::clock::setFixed(QDateTime(QDate(2030, 1, 1), QTime(8, 0))); // other defaults for the reader
    TUploaderSettings back;
    back.LoadFromFile(path);
    for (const char* name :
         {"DoUseExistingBackup", "BackupFile", "WorkingFolder", "DoPurgeBackup", "PurgeDate",
          "DoSchedulePurge", "ScheduleDateTime", "DoEmailNotifications", "EmailAddresses",
          "DoNotifyOnSuccess", "DoNotifyOnFailure", "WasUploading", "UploadingFile"})
        EXPECT_EQ(back.property(name), s.property(name)) << name;
}

TEST_F(UploaderSettingsTest, PartialEmptyAndBrokenFiles) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("LastDBUploadSettings.xml"));
    const TUploaderSettings defaults;

    // An empty root element leaves every setting at its default.
    writeFile(
        path,
        "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"no\"?>\r\n<UploaderSettings/>\r\n");
    TUploaderSettings empty;
    empty.LoadFromFile(path);
    EXPECT_EQ(empty.PurgeDate(), defaults.PurgeDate());
    EXPECT_EQ(empty.WorkingFolder(), defaults.WorkingFolder());

    // Element names match regardless of case ("wasuploading"), and unknown elements are ignored.
    writeFile(path,
              "<UploaderSettings><wasuploading>true</wasuploading><UploadingFile>/t/a.zip</UploadingFile>"
              "<Obsolete>1</Obsolete></UploaderSettings>");
    TUploaderSettings partial;
    partial.LoadFromFile(path);
    EXPECT_TRUE(partial.WasUploading());
    EXPECT_EQ(partial.UploadingFile(), QStringLiteral("/t/a.zip"));
    EXPECT_EQ(partial.ScheduleDateTime(), defaults.ScheduleDateTime());

    // A truncated file raises, and it changes nothing: WasUploading stays false even though its
    // element comes before the break. Saving into a folder that does not exist raises as well.
    writeFile(path, "<UploaderSettings><WasUploading>true</WasUploading><UploadingFile>/t/a.z");
    TUploaderSettings broken;
    EXPECT_THROW(broken.LoadFromFile(path), orvo::Exception);
    EXPECT_FALSE(broken.WasUploading());
    EXPECT_THROW(broken.SaveToFile(dir.file(QStringLiteral("missing/folder/x.xml"))), orvo::Exception);
}

// The global object starts out null. A second create keeps the existing object and its values, and
// freeing sets the pointer back to null.
TEST_F(UploaderSettingsTest, GlobalObjectLifecycle) {
    EXPECT_EQ(UploaderSettings, nullptr);
    CreateUploaderSettings();
    ASSERT_NE(UploaderSettings, nullptr);
    TUploaderSettings* first = UploaderSettings;
    first->SetBackupFile(QStringLiteral("x"));
    CreateUploaderSettings(); // exists already: kept
    EXPECT_EQ(UploaderSettings, first);
    EXPECT_EQ(UploaderSettings->BackupFile(), QStringLiteral("x"));
    FreeUploaderSettings();
    EXPECT_EQ(UploaderSettings, nullptr);
}

} // namespace

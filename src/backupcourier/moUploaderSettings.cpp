#include "backupcourier/moUploaderSettings.h"
#include "backupcourier/moDatabaseUploadThread.h"

#include "mapping/moRTTIXML.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Regional.h"
#include "platform/Settings.h"

#include <memory>

TUploaderSettings* UploaderSettings = nullptr;

namespace {

std::unique_ptr<TUploaderSettings> gUploaderSettings;

const QString kDashes(35, QLatin1Char('-'));

// "dd mmmm yyyy": two-digit day, the month's full name in the user's language, four-digit year.
QString longDate(const QDateTime& AWhen) {
    const QDate date = AWhen.date();
    return QStringLiteral("%1 %2 %3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(orvo::regional::locale().monthName(date.month(), QLocale::LongFormat))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

// "tt": the user's short time form.
QString shortTime(const QDateTime& AWhen) {
    return orvo::regional::locale().toString(AWhen.time(), QLocale::ShortFormat);
}

} // namespace

TUploaderSettings::TUploaderSettings(QObject* AParent) : QObject(AParent) {
    const QDateTime now = orvo::clock::now();
    FWorkingFolder =
        orvo::settings::value(QLatin1String(kWorkingFolderSetting), QStringLiteral("/var/opt/mssql/temp"));
    FPurgeDate = QDateTime(now.date().addDays(-180), QTime(0, 0));
    FScheduleDateTime = QDateTime(now.date(), QTime(23, 0));
    FEmailAddresses = orvo::settings::value(QLatin1String(kSupportMailboxSetting));
}

void TUploaderSettings::LoadFromFile(const QString& AFilename) {
    XMLFileToObject(this, AFilename);
}

void TUploaderSettings::SaveToFile(const QString& AFilename) const {
    ObjectToXMLFile(this, AFilename);
}

void TUploaderSettings::SettingSummary(QStringList* ASettingsSummary) const {
    if (!ASettingsSummary)
        throw orvo::Exception(QStringLiteral("[TUploaderSettings.SettingSummary] ASettingSummary is nil"));
    QStringList& s = *ASettingsSummary;
    s << QStringLiteral("BACKUP") << kDashes;
    if (FDoUseExistingBackup)
        s << QStringLiteral("You have chosen to use an exising backup")
          << QStringLiteral("Backup File = %1").arg(FBackupFile);
    else
        s << QStringLiteral("You have chosen to generate a new backup");
    s << QStringLiteral("Backup Working Folder: %1").arg(FWorkingFolder);
    if (orvo::settings::boolValue(QLatin1String(kVerifyBackupSetting), true))
        s << QStringLiteral("The server will verify the backup before compressing it");
    if (!orvo::settings::value(QLatin1String(kArchivePasswordSetting)).isEmpty())
        s << QStringLiteral("The archive will be encrypted with AES-256");
    s << QString();

    s << QStringLiteral("PURGE DATA") << kDashes;
    if (FDoPurgeBackup)
        s << QStringLiteral("You have chosen to purge the backup before upload")
          << QStringLiteral("Purge All Data before the date %1").arg(longDate(FPurgeDate));
    else
        s << QStringLiteral("You have chosen not to purge the data in the backup");

    s << QString() << QStringLiteral("SCHEDULED") << kDashes;
    if (FDoSchedulePurge)
        s << QStringLiteral("The Backup/Purge is scheduled to run on %1 at %2")
                 .arg(longDate(FScheduleDateTime), shortTime(FScheduleDateTime));
    else
        s << QStringLiteral(
            "NOTE! You have chosen not to schedule the process, and will run it immediately!");

    s << orvo::UploadTransportSummary(kDashes);

    s << QString() << QStringLiteral("NOTIFICATIONS") << kDashes;
    if (!FDoEmailNotifications) {
        s << QStringLiteral("Email Notifications are DISABLED!");
        return;
    }
    s << QStringLiteral("Email Notifications Enabled")
      << QStringLiteral("Recipient Addresses: %1").arg(FEmailAddresses)
      << (FDoNotifyOnSuccess ? QStringLiteral("Success Notifications Enabled")
                             : QStringLiteral("Success Notifications DISABLED!"))
      << (FDoNotifyOnFailure ? QStringLiteral("Failure Notifications Enabled")
                             : QStringLiteral("Failure Notifications DISABLED!"));
}

void CreateUploaderSettings() {
    if (!gUploaderSettings) {
        gUploaderSettings = std::make_unique<TUploaderSettings>();
        UploaderSettings = gUploaderSettings.get();
    }
}

void FreeUploaderSettings() {
    UploaderSettings = nullptr;
    gUploaderSettings.reset();
}

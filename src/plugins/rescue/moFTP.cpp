#include "moFTP.h"

#include "platform/Settings.h"
#include "runtime/moLogging.h"
#include "services/moFtpClient.h"

#include <QFile>
#include <QFileInfo>

std::optional<TmoFtpAccount> TmoFTP::AccountFromSettings(QString& AError) {
    namespace settings = orvo::settings;
    TmoFtpAccount account;
    const auto server = settings::required(QStringLiteral("Rescue/FtpServer"), &AError);
    if (!server)
        return std::nullopt;
    const auto user = settings::required(QStringLiteral("Rescue/FtpUsername"), &AError);
    if (!user)
        return std::nullopt;
    const auto password = settings::required(QStringLiteral("Rescue/FtpPassword"), &AError);
    if (!password)
        return std::nullopt;
    account.Server = *server;
    account.Username = *user;
    account.Password = *password;
    account.Port = settings::intValue(QStringLiteral("Rescue/FtpPort"), 21);
    account.RequireTLS = settings::boolValue(QStringLiteral("Rescue/FtpRequireTLS"), false);
    account.CaFile = settings::value(QStringLiteral("Rescue/FtpCaFile"));
    return account;
}

bool TmoFTP::DownloadFile(const TmoFtpAccount& AAccount, const QString& ASource, const QString& ADestination,
                          QString& AResult) {
    GlobalDebugOutput(QStringLiteral("[TmoFTP.DownloadFile] Downloading %s from %s to %s"), ASource,
                      AAccount.Server, ADestination);
    orvo::TmoFtpClient ftp;
    ftp.Host = AAccount.Server;
    ftp.Port = AAccount.Port;
    ftp.Username = AAccount.Username;
    ftp.Password = AAccount.Password;
    ftp.RequireTLS = AAccount.RequireTLS;
    ftp.CaFile = AAccount.CaFile;
    try {
        ftp.Connect();
    } catch (const orvo::EFtpError& e) {
        GlobalDebugOutput(QStringLiteral("[TmoFTP.DownloadFile] Error: %s"), e.Message());
        AResult = QStringLiteral("Could not connect");
        return false;
    }
    // The transfer goes into a file of its own name and takes the archive's name only when whole:
    // a download cut by a full disk or a killed program never leaves a file that passes for the
    // archive. A later download starts that file afresh rather than trusting what it holds.
    const QString partial = ADestination + QStringLiteral(".part");
    try {
        QFile destination(partial);
        if (!destination.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw orvo::Exception(
                QStringLiteral("Cannot create %1: %2").arg(partial, destination.errorString()));
        for (int attempt = 1;; ++attempt) {
            try {
                ftp.Get(ASource, destination, attempt > 1);
                break;
            } catch (const orvo::EFtpError& e) {
                // A missing file, a refused account or a full disk does not get better by trying again.
                if (attempt >= DownloadAttempts || e.Aborted() || e.WriteFailed() ||
                    (e.ReplyCode() >= 500 && e.ReplyCode() < 600))
                    throw;
                GlobalDebugOutput(QStringLiteral("[TmoFTP.DownloadFile] Resuming after: %s"), e.Message());
                if (!ftp.Connected())
                    ftp.Connect();
            }
        }
        destination.close();
        ftp.Disconnect();
        QFile::remove(ADestination);
        if (QFile::rename(partial, ADestination) && QFileInfo(ADestination).isFile()) {
            AResult = QStringLiteral("File download to ") + ADestination;
            return true;
        }
        QFile::remove(partial);
        AResult = QStringLiteral("File not downloaded");
        return false;
    } catch (const std::exception& e) {
        AResult = orvo::exceptionMessage(e);
        // What arrived is not the archive, and it would only take space from the next attempt.
        QFile::remove(partial);
        return false;
    }
}

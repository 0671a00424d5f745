#pragma once
// The blank-database download from the maker's FTP server, over the suite's FTP client (explicit
// TLS whenever the server offers it, binary, resuming a broken transfer where it stopped).
#include <QString>

struct TmoFtpAccount {
    QString Server;
    int Port = 21;
    QString Username;
    QString Password;
    bool RequireTLS = false;
    QString CaFile;
};

class TmoFTP {
public:
    // The account from the settings Rescue/FtpServer, Rescue/FtpPort, Rescue/FtpUsername,
    // Rescue/FtpPassword, Rescue/FtpRequireTLS and Rescue/FtpCaFile; nothing with a message naming
    // the missing setting.
    static std::optional<TmoFtpAccount> AccountFromSettings(QString& AError);

    // Fetches ASource into ADestination (through ADestination + ".part", renamed once whole and
    // removed when the download fails). AResult: "File download to <destination>", "Could not
    // connect", "File not downloaded" or the failure's text.
    static bool DownloadFile(const TmoFtpAccount& AAccount, const QString& ASource,
                             const QString& ADestination, QString& AResult);

    // Attempts of one download: a connection that breaks during the transfer is resumed (a line
    // that drops three times in one download still brings the whole file).
    static constexpr int DownloadAttempts = 5;
};

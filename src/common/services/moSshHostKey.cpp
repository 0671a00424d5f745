#include "services/moSshHostKey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>

namespace orvo {

struct SshHostKeyCallback {
    static int verdict(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* self) {
        auto* check = static_cast<TSshHostKeyCheck*>(self);
        if (found && found->key) {
            // libcurl hands the server's key as raw bytes, or as base64 text when the length is 0.
            const QByteArray blob = found->len ? QByteArray(found->key, static_cast<qsizetype>(found->len))
                                               : QByteArray::fromBase64(QByteArray(found->key));
            check->FFingerprint =
                QStringLiteral("SHA256:") +
                QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha256)
                                        .toBase64(QByteArray::OmitTrailingEquals));
        }
        switch (match) {
        case CURLKHMATCH_OK:
            check->FVerdict = THostKeyVerdict::hkMatch;
            return CURLKHSTAT_FINE;
        case CURLKHMATCH_MISMATCH:
            check->FVerdict = THostKeyVerdict::hkChanged;
            return CURLKHSTAT_REJECT;
        default:
            check->FVerdict = THostKeyVerdict::hkUnknown;
            return CURLKHSTAT_REJECT;
        }
    }
};

void TSshHostKeyCheck::Reset() {
    FVerdict = THostKeyVerdict::hkNotChecked;
    FFingerprint.clear();
}

void TSshHostKeyCheck::Apply(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_SSH_KNOWNHOSTS, QFile::encodeName(KnownHostsFile).constData());
    curl_easy_setopt(handle, CURLOPT_SSH_KEYFUNCTION, &SshHostKeyCallback::verdict);
    curl_easy_setopt(handle, CURLOPT_SSH_KEYDATA, this);
}

QString TSshHostKeyCheck::FileProblem() const {
    if (KnownHostsFile.isEmpty())
        return QStringLiteral("No known-hosts file is set for the SFTP server %1: its host key cannot be "
                              "checked, so no connection is made")
            .arg(ServerLabel);
    QFile file(KnownHostsFile);
    if (!QFileInfo(KnownHostsFile).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("The known-hosts file %1 cannot be read (%2): the host key of the SFTP server "
                              "%3 cannot be checked, so no connection is made")
            .arg(KnownHostsFile, file.exists() ? file.errorString() : QStringLiteral("no such file"),
                 ServerLabel);
    return {};
}

QString TSshHostKeyCheck::Refusal() const {
    switch (FVerdict) {
    case THostKeyVerdict::hkUnknown:
        return QStringLiteral("Unknown host key: the SFTP server %1 showed the key %2, and the known-hosts "
                              "file %3 has no entry for this server. Nothing was sent. Check the key's "
                              "fingerprint with the server's administrator before adding it to the file.")
            .arg(ServerLabel, FFingerprint, KnownHostsFile);
    case THostKeyVerdict::hkChanged:
        return QStringLiteral("Changed host key: the SFTP server %1 showed the key %2, which differs from "
                              "this server's entry in the known-hosts file %3. Nothing was sent. Someone "
                              "may be posing as the server; replace the entry only after the server's "
                              "administrator confirms the new key.")
            .arg(ServerLabel, FFingerprint, KnownHostsFile);
    default:
        return {};
    }
}

} // namespace orvo

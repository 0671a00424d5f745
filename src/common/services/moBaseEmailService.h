#pragma once
// An e-mail service that holds one message (sender, recipients, subject, body, attachments) and
// writes the multipart/form-data body of a request for it. Subclasses send the message.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvo {

class TmoBaseEmailService {
public:
    TmoBaseEmailService();
    virtual ~TmoBaseEmailService();
    TmoBaseEmailService(const TmoBaseEmailService&) = delete;
    TmoBaseEmailService& operator=(const TmoBaseEmailService&) = delete;

    // Eight upper-case hexadecimal digits of a random number, then APartialString. Chosen once
    // per object: every request of the object uses the same boundary.
    void GenerateNewBoundary(const QString& APartialString);
    const QString& CurrentBoundary() const { return FCurrentBoundary; }

    virtual bool ValidateMessage(QString& AResponse) = 0;
    virtual bool SendMail(QString& AResponse) = 0;

    // Text as the parts carry it: every character outside ASCII becomes "?".
    static QByteArray ToAscii(const QString& AText);

    const QString& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const QString& v) { FProxyHost = v; }
    int ProxyPort() const { return FProxyPort; }
    void SetProxyPort(int v) { FProxyPort = v; }
    const QString& ProxyUsername() const { return FProxyUserName; }
    void SetProxyUsername(const QString& v) { FProxyUserName = v; }
    void SetProxyPassword(const QString& v) { FProxyPassword = v; }
    const QString& SenderAddresses() const { return FSenderAddresses; }
    void SetSenderAddresses(const QString& v) { FSenderAddresses = v; }
    const QString& SenderName() const { return FSenderName; }
    void SetSenderName(const QString& v) { FSenderName = v; }
    QStringList& RecipientAddresses() { return FRecipientAddresses; }
    QStringList& RecipientNames() { return FRecipientNames; }
    QStringList& BccAddresses() { return FBCCAddresses; }
    QStringList& BccNames() { return FBCCNames; }
    QStringList& CCAddresses() { return FCCAddresses; }
    QStringList& CCNames() { return FCCNames; }
    const QString& Subject() const { return FSubject; }
    void SetSubject(const QString& v) { FSubject = v; }
    QStringList& Body() { return FBody; } // one entry a line
    bool IsHTML() const { return FIsHTML; }
    void SetIsHTML(bool v) { FIsHTML = v; }
    QStringList& Attachments() { return FAttachments; } // full paths
    QStringList& CustomHeaders() { return FHeaders; }
    const QString& URL() const { return FURL; }
    void SetURL(const QString& v) { FURL = v; }
    const QString& AuthUsername() const { return FAuthUsername; }
    void SetAuthUsername(const QString& v) { FAuthUsername = v; }
    void SetAuthPassword(const QString& v) { FAuthPassword = v; }
    bool UseSSL() const { return FUseSSL; }
    void SetUseSSL(bool v) { FUseSSL = v; }

protected:
    virtual void WriteFormField(const QString& AName, const QString& AValue, QByteArray& AStream);
    // Raises orvo::Exception when the file cannot be read; nothing is written then.
    virtual void WriteFilePart(const QString& AName, const QString& AFileName, QByteArray& AStream);
    virtual void WriteClosingBoundary(QByteArray& AStream);

    QString FProxyHost;
    int FProxyPort = 0;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FSenderAddresses;
    QString FSenderName;
    QStringList FRecipientAddresses;
    QStringList FRecipientNames;
    QStringList FBCCAddresses;
    QStringList FBCCNames;
    QStringList FCCAddresses;
    QStringList FCCNames;
    QString FSubject;
    QStringList FBody;
    bool FIsHTML = false;
    QStringList FAttachments;
    QStringList FHeaders;
    QString FURL;
    QString FAuthUsername;
    QString FAuthPassword;
    bool FUseSSL = false;
    QString FCurrentBoundary;
};

} // namespace orvo

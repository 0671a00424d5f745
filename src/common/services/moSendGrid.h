#pragma once
// The SendGrid Web API client (form posts with "api_user" and "api_key", one POST per call): sends
// the message of the e-mail service and wraps the account-management calls. Every call answers
// the service's response text; a failure to reach the service raises orvo::Exception. SendMail also
// fails on an answer whose HTTP status is outside 2xx, and then names the status with the text.
//
// Settings: SendGrid/URL (the API base address, https, ending in "api/"), SendGrid/User,
// SendGrid/ApiKey (secret), SendGrid/CaFile (certificate authorities; empty: the system's store).
#include "services/moBaseEmailService.h"

#include <QDateTime>
#include <QList>
#include <QPair>

namespace orvo {

enum TResponseType { rtJSON, rtXML };
enum TBounceTypeFilter { btfNone, btfHard, btfSoft };

class TSendGrid : public TmoBaseEmailService {
public:
    using TFields = QList<QPair<QString, QString>>;

    TSendGrid();
    ~TSendGrid() override;

    bool ValidateMessage(QString& AResponse) override;
    bool SendMail(QString& AResponse) override;

    TResponseType ResponseType() const { return FResponseType; }
    void SetResponseType(TResponseType v) { FResponseType = v; }
    void SetCaFile(const QString& v) { FCaFile = v; }

    // The HTTP status of the last answer (0 before any).
    long LastStatus() const { return FLastStatus; }
    // The body of the last request exactly as it was posted.
    const QByteArray& LastRequestBody() const { return FRequestBody; }

    // Account management.
    QString Blocks_Get(int ADays, bool ATimeStamps = false);
    QString Blocks_Get(const QDateTime& AStart, const QDateTime& AEnd, bool ATimeStamps = false);
    QString Blocks_Delete(const QString& AEmail);
    QString Bounces_Get(int ADays, int ALimit = 0, int AOffset = 0, TBounceTypeFilter AType = btfNone,
                        const QString& AEmail = {}, bool ATimeStamps = false);
    QString Bounces_Get(const QDateTime& AStart, const QDateTime& AEnd, int ALimit = 0, int AOffset = 0,
                        TBounceTypeFilter AType = btfNone, const QString& AEmail = {},
                        bool ATimeStamps = false);
    QString Bounces_Delete(TBounceTypeFilter AType, const QString& AEmail = {});
    QString Bounces_Delete(const QDateTime& AStart, const QDateTime& AEnd, TBounceTypeFilter AType,
                           const QString& AEmail);
    QString Bounces_Count(TBounceTypeFilter AType);
    QString Bounces_Count(const QDateTime& AStart, const QDateTime& AEnd, TBounceTypeFilter AType);
    QString InvalidEmails_Get(int ADays, int ALimit = 0, int AOffset = 0, const QString& AEmail = {},
                              bool ATimeStamps = false);
    QString InvalidEmails_Get(const QDateTime& AStart, const QDateTime& AEnd, int ALimit = 0, int AOffset = 0,
                              const QString& AEmail = {}, bool ATimeStamps = false);
    QString InvalidEmails_Delete(const QString& AEmail);
    QString SpamReports_Get(int ADays, int ALimit = 0, int AOffset = 0, const QString& AEmail = {},
                            bool ATimeStamps = false);
    QString SpamReports_Get(const QDateTime& AStart, const QDateTime& AEnd, int ALimit = 0, int AOffset = 0,
                            const QString& AEmail = {}, bool ATimeStamps = false);
    QString SpamReports_Delete(const QString& AEmail);
    QString RetrieveStatistics(int ADays, bool AAggregate);
    QString RetrieveStatistics(const QDateTime& AStart, const QDateTime& AEnd, bool AAggregate);
    QString CategoryList();
    QString CategoryStatistics(const QString& ACategory, int ADays, bool AAggregate);
    QString CategoryStatistics(const QString& ACategory, const QDateTime& AStart, const QDateTime& AEnd,
                               bool AAggregate);
    QString Unsubscribes_Get(int ADays, int ALimit = 0, int AOffset = 0, const QString& AEmail = {},
                             bool ATimeStamps = false);
    QString Unsubscribes_Get(const QDateTime& AStart, const QDateTime& AEnd, int ALimit = 0, int AOffset = 0,
                             const QString& AEmail = {}, bool ATimeStamps = false);
    QString Unsubscribes_Delete(const QString& AEmail);
    QString Unsubscribes_Delete(const QDateTime& AStart, const QDateTime& AEnd, const QString& AEmail);
    QString Unsubscribes_Add(const QString& AEmail);
    QString Profile_Get();
    QString Profile_Set(const QString& AFirstName, const QString& ALastName, const QString& AAddress,
                        const QString& ACity, const QString& AState, const QString& ACountry,
                        const QString& AZip, const QString& APhone, const QString& AWebsite);
    QString Password_Set(const QString& APassword, const QString& AConfirmPassword);
    QString Username_Set(const QString& AUsername);
    QString Email_Set(const QString& AEmail);
    QString WebhookParse_Get();
    QString WebhookParse_Set(const QString& AHostName, const QString& AURL);
    QString WebhookParse_Delete(const QString& AHostName);
    QString Filter_GetAvailable();
    QString Filter_Activate(const QString& AName);
    QString Filter_Deactivate(const QString& AName);
    QString Filter_GetSettings(const QString& AName);
    QString Application_SetupAddressWhitelist(const QStringList& AAddresses);
    QString Application_SetupBCC(const QString& AEmail);
    QString Application_SetupClickTracking(bool AEnableText);
    QString Application_SetupDomainKeys(bool AInsertSender, bool AUseFromDomain);
    QString Application_SetupDomainKeys(bool AInsertSender, const QString& ADomain);
    QString Application_SetupDomainKeys(bool, const char*) = delete; // a literal would pick the bool overload
    QString Application_SetupDKIM(const QString& ADomain, bool AUseFromDomain);
    QString Application_SetupEmailTemplate(const QString& AHtml);
    QString Application_SetupEventNotification(bool AProcessed, bool ADropped, bool ADeferred,
                                               bool ADelivered, bool ABounce, bool AClick, bool AOpen,
                                               bool AUnsubscribe, bool ASpamReport, const QString& AURL);
    QString Application_SetupFooter(const QString& AFooter, bool AIsHTML);
    QString Application_SetupGoogleAnalytics(const QString& ASource, const QString& AMedium,
                                             const QString& ACampaign, const QString& ATerm,
                                             const QString& AContent);
    QString Application_SetupGravatar();
    QString Application_SetupOpenTracking();
    QString Application_SetupSPAMFilterChecker(const QString& APostToURL, double AMaxScore);
    QString Application_SetupSubscriptionTracking(const QString& ABody, bool AIsHTML, const QString& AURL,
                                                  const QString& ALanding, const QString& AReplace);
    QString Application_SetupTwitter(const QString& AUsername, const QString& APassword);
    QString Application_SetupReturnPathSeedlist(const QStringList& AParameters = {});
    QString Credentials_Add(const QString& AUsername, const QString& APassword, bool AEmailAccess,
                            bool AAPIAccess, bool AWebAccess);

protected:
    void PrepareRequest();
    void AddField(const QString& AName, const QString& AValue);
    void AddFile(const QString& AName, const QString& AFileName);
    QString PostData(const QString& ACallName);
    // PrepareRequest, the fields in order, PostData.
    QString Call(const QString& ACallName, const TFields& AFields);

private:
    // The body with the values of secret fields left out, for the log.
    QByteArray LoggableBody() const;

    TResponseType FResponseType = rtJSON;
    QByteArray FRequestBody;
    QList<QPair<qsizetype, qsizetype>> FSecretValues; // [start, end) of values kept out of logs
    QString FCaFile;
    long FLastStatus = 0;
    QByteArray FLastRetryAfter; // the last answer's Retry-After header, if any
    long FTimeoutSeconds = 30;  // setting SendGrid/TimeoutSeconds
};

} // namespace orvo

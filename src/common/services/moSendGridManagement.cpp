// The account-management calls of the SendGrid client: each adds its fields in a fixed order
// after the credentials and posts them under its call name.
#include "services/moSendGrid.h"

namespace orvo {
namespace {

using TFields = TSendGrid::TFields;

QString flag(bool v) {
    return v ? QStringLiteral("1") : QStringLiteral("0");
}
void addPositive(TFields& f, const QString& name, int v) {
    if (v > 0)
        f.append({name, QString::number(v)});
}
void addNotBlank(TFields& f, const QString& name, const QString& v, bool trimmed = false) {
    if (!v.trimmed().isEmpty())
        f.append({name, trimmed ? v.trimmed() : v});
}
void addNotEmpty(TFields& f, const QString& name, const QString& v) {
    if (!v.isEmpty())
        f.append({name, v});
}
void addTimeStamps(TFields& f, bool ask) {
    if (ask)
        f.append({QStringLiteral("date"), QStringLiteral("1")});
}
void addType(TFields& f, TBounceTypeFilter t) {
    if (t == btfHard)
        f.append({QStringLiteral("type"), QStringLiteral("hard")});
    else if (t == btfSoft)
        f.append({QStringLiteral("type"), QStringLiteral("soft")});
}
TFields range(const QDateTime& s, const QDateTime& e) {
    return {{QStringLiteral("start_date"), s.toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("end_date"), e.toString(QStringLiteral("yyyy-MM-dd"))}};
}
TFields setup(const QString& app) {
    return {{QStringLiteral("name"), app}};
}
// The fields of the address-list reads (invalid e-mails, spam reports, unsubscribes).
TFields listFields(TFields f, int days, int limit, int offset, const QString& email, bool ts) {
    addPositive(f, QStringLiteral("days"), days);
    addPositive(f, QStringLiteral("limit"), limit);
    addPositive(f, QStringLiteral("offset"), offset);
    addNotBlank(f, QStringLiteral("email"), email, true);
    addTimeStamps(f, ts);
    return f;
}
TFields bounceFields(TFields f, int limit, int offset, TBounceTypeFilter t, const QString& email, bool ts) {
    addPositive(f, QStringLiteral("limit"), limit);
    addPositive(f, QStringLiteral("offset"), offset);
    addType(f, t);
    addNotBlank(f, QStringLiteral("email"), email);
    addTimeStamps(f, ts);
    return f;
}
const QString kDisabled = QStringLiteral("This Functionality has been disabled");

} // namespace

QString TSendGrid::Blocks_Get(int ADays, bool ATimeStamps) {
    TFields f;
    addPositive(f, QStringLiteral("days"), ADays);
    addTimeStamps(f, ATimeStamps);
    return Call(QStringLiteral("blocks.get"), f);
}
QString TSendGrid::Blocks_Get(const QDateTime& AStart, const QDateTime& AEnd, bool ATimeStamps) {
    TFields f = range(AStart, AEnd);
    addTimeStamps(f, ATimeStamps);
    return Call(QStringLiteral("blocks.get"), f);
}
QString TSendGrid::Blocks_Delete(const QString& AEmail) {
    return Call(QStringLiteral("blocks.delete"), {{QStringLiteral("email"), AEmail}});
}

QString TSendGrid::Bounces_Get(int ADays, int ALimit, int AOffset, TBounceTypeFilter AType,
                               const QString& AEmail, bool ATimeStamps) {
    return Call(QStringLiteral("bounces.get"),
                bounceFields({{QStringLiteral("days"), QString::number(ADays)}}, ALimit, AOffset, AType,
                             AEmail, ATimeStamps));
}
QString TSendGrid::Bounces_Get(const QDateTime& AStart, const QDateTime& AEnd, int ALimit, int AOffset,
                               TBounceTypeFilter AType, const QString& AEmail, bool ATimeStamps) {
    return Call(QStringLiteral("bounces.get"),
                bounceFields(range(AStart, AEnd), ALimit, AOffset, AType, AEmail, ATimeStamps));
}
QString TSendGrid::Bounces_Delete(TBounceTypeFilter AType, const QString& AEmail) {
    return Call(QStringLiteral("bounces.delete"), bounceFields({}, 0, 0, AType, AEmail, false));
}
QString TSendGrid::Bounces_Delete(const QDateTime& AStart, const QDateTime& AEnd, TBounceTypeFilter AType,
                                  const QString& AEmail) {
    return Call(QStringLiteral("bounces.delete"),
                bounceFields(range(AStart, AEnd), 0, 0, AType, AEmail, false));
}
QString TSendGrid::Bounces_Count(TBounceTypeFilter AType) {
    return Call(QStringLiteral("bounces.count"), bounceFields({}, 0, 0, AType, {}, false));
}
QString TSendGrid::Bounces_Count(const QDateTime& AStart, const QDateTime& AEnd, TBounceTypeFilter AType) {
    return Call(QStringLiteral("bounces.count"), bounceFields(range(AStart, AEnd), 0, 0, AType, {}, false));
}

QString TSendGrid::InvalidEmails_Get(int ADays, int ALimit, int AOffset, const QString& AEmail,
                                     bool ATimeStamps) {
    return Call(QStringLiteral("invalidemails.get"),
                listFields({}, ADays, ALimit, AOffset, AEmail, ATimeStamps));
}
QString TSendGrid::InvalidEmails_Get(const QDateTime& AStart, const QDateTime& AEnd, int ALimit, int AOffset,
                                     const QString& AEmail, bool ATimeStamps) {
    return Call(QStringLiteral("invalidemails.get"),
                listFields(range(AStart, AEnd), 0, ALimit, AOffset, AEmail, ATimeStamps));
}
QString TSendGrid::InvalidEmails_Delete(const QString& AEmail) {
    return Call(QStringLiteral("invalidemails.delete"), {{QStringLiteral("email"), AEmail}});
}
QString TSendGrid::SpamReports_Get(int ADays, int ALimit, int AOffset, const QString& AEmail,
                                   bool ATimeStamps) {
    return Call(QStringLiteral("spamreports.get"),
                listFields({}, ADays, ALimit, AOffset, AEmail, ATimeStamps));
}
QString TSendGrid::SpamReports_Get(const QDateTime& AStart, const QDateTime& AEnd, int ALimit, int AOffset,
                                   const QString& AEmail, bool ATimeStamps) {
    return Call(QStringLiteral("spamreports.get"),
                listFields(range(AStart, AEnd), 0, ALimit, AOffset, AEmail, ATimeStamps));
}
QString TSendGrid::SpamReports_Delete(const QString& AEmail) {
    return Call(QStringLiteral("spamreports.delete"), {{QStringLiteral("email"), AEmail.trimmed()}});
}

QString TSendGrid::RetrieveStatistics(int ADays, bool AAggregate) {
    TFields f;
    addPositive(f, QStringLiteral("days"), ADays);
    f.append({QStringLiteral("aggregate"), flag(AAggregate)});
    return Call(QStringLiteral("stats.get"), f);
}
QString TSendGrid::RetrieveStatistics(const QDateTime& AStart, const QDateTime& AEnd, bool AAggregate) {
    return Call(QStringLiteral("stats.get"), range(AStart, AEnd)
                                                 << qMakePair(QStringLiteral("aggregate"), flag(AAggregate)));
}
QString TSendGrid::CategoryList() {
    return Call(QStringLiteral("stats.get"), {{QStringLiteral("list"), QStringLiteral("true")}});
}
QString TSendGrid::CategoryStatistics(const QString& ACategory, int ADays, bool AAggregate) {
    TFields f{{QStringLiteral("category"), ACategory.trimmed()}};
    addPositive(f, QStringLiteral("days"), ADays);
    f.append({QStringLiteral("aggregate"), flag(AAggregate)});
    return Call(QStringLiteral("stats.get"), f);
}
QString TSendGrid::CategoryStatistics(const QString& ACategory, const QDateTime& AStart,
                                      const QDateTime& AEnd, bool AAggregate) {
    TFields f = range(AStart, AEnd);
    f.append({QStringLiteral("category"), ACategory.trimmed()});
    f.append({QStringLiteral("aggregate"), flag(AAggregate)});
    return Call(QStringLiteral("stats.get"), f);
}

QString TSendGrid::Unsubscribes_Get(int ADays, int ALimit, int AOffset, const QString& AEmail,
                                    bool ATimeStamps) {
    return Call(QStringLiteral("unsubscribes.get"),
                listFields({}, ADays, ALimit, AOffset, AEmail, ATimeStamps));
}
QString TSendGrid::Unsubscribes_Get(const QDateTime& AStart, const QDateTime& AEnd, int ALimit, int AOffset,
                                    const QString& AEmail, bool ATimeStamps) {
    return Call(QStringLiteral("unsubscribes.get"),
                listFields(range(AStart, AEnd), 0, ALimit, AOffset, AEmail, ATimeStamps));
}
QString TSendGrid::Unsubscribes_Delete(const QString& AEmail) {
    TFields f;
    addNotBlank(f, QStringLiteral("email"), AEmail, true);
    return Call(QStringLiteral("unsubscribes.delete"), f);
}
QString TSendGrid::Unsubscribes_Delete(const QDateTime& AStart, const QDateTime& AEnd,
                                       const QString& AEmail) {
    TFields f = range(AStart, AEnd);
    addNotBlank(f, QStringLiteral("email"), AEmail, true);
    return Call(QStringLiteral("unsubscribes.delete"), f);
}
QString TSendGrid::Unsubscribes_Add(const QString& AEmail) {
    return Call(QStringLiteral("unsubscribes.add"), {{QStringLiteral("email"), AEmail}});
}

QString TSendGrid::Profile_Get() {
    return Call(QStringLiteral("profile.get"), {});
}
QString TSendGrid::Profile_Set(const QString& AFirstName, const QString& ALastName, const QString& AAddress,
                               const QString& ACity, const QString& AState, const QString& ACountry,
                               const QString& AZip, const QString& APhone, const QString& AWebsite) {
    TFields f;
    const QPair<const char*, const QString*> items[] = {
        {"first_name", &AFirstName}, {"last_name", &ALastName}, {"address", &AAddress}, {"city", &ACity},
        {"state", &AState},          {"country", &ACountry},    {"zip", &AZip},         {"phone", &APhone},
        {"website", &AWebsite}};
    for (const auto& [name, value] : items)
        addNotEmpty(f, QLatin1String(name), *value);
    return Call(QStringLiteral("profile.set"), f);
}
QString TSendGrid::Password_Set(const QString&, const QString&) {
    return kDisabled;
}
QString TSendGrid::Username_Set(const QString&) {
    return kDisabled;
}
QString TSendGrid::Email_Set(const QString&) {
    return kDisabled;
}

QString TSendGrid::WebhookParse_Get() {
    return Call(QStringLiteral("parse.get"), {});
}
QString TSendGrid::WebhookParse_Set(const QString& AHostName, const QString& AURL) {
    return Call(QStringLiteral("parse.set"),
                {{QStringLiteral("hostname"), AHostName}, {QStringLiteral("url"), AURL}});
}
QString TSendGrid::WebhookParse_Delete(const QString& AHostName) {
    return Call(QStringLiteral("parse.delete"), {{QStringLiteral("hostname"), AHostName}});
}

QString TSendGrid::Filter_GetAvailable() {
    return Call(QStringLiteral("filter.getavailable"), {});
}
QString TSendGrid::Filter_Activate(const QString& AName) {
    return Call(QStringLiteral("filter.activate"), {{QStringLiteral("name"), AName}});
}
QString TSendGrid::Filter_Deactivate(const QString& AName) {
    return Call(QStringLiteral("filter.deactivate"), {{QStringLiteral("name"), AName}});
}
QString TSendGrid::Filter_GetSettings(const QString& AName) {
    return Call(QStringLiteral("filter.getsettings"), {{QStringLiteral("name"), AName}});
}

QString TSendGrid::Application_SetupAddressWhitelist(const QStringList& AAddresses) {
    TFields f = setup(QStringLiteral("addresswhitelist"));
    for (const QString& a : AAddresses)
        f.append({QStringLiteral("list[]"), a});
    return Call(QStringLiteral("filter.setup"), f);
}
QString TSendGrid::Application_SetupBCC(const QString& AEmail) {
    return Call(QStringLiteral("filter.setup"), setup(QStringLiteral("bcc"))
                                                    << qMakePair(QStringLiteral("bcc"), AEmail));
}
QString TSendGrid::Application_SetupClickTracking(bool AEnableText) {
    return Call(QStringLiteral("filter.setup"), setup(QStringLiteral("clicktrack")) << qMakePair(
                                                    QStringLiteral("enable_text"), flag(AEnableText)));
}
QString TSendGrid::Application_SetupDomainKeys(bool AInsertSender, bool AUseFromDomain) {
    return Call(QStringLiteral("filter.setup"),
                setup(QStringLiteral("domainkeys"))
                    << qMakePair(QStringLiteral("sender"), flag(AInsertSender))
                    << qMakePair(QStringLiteral("use_from"), flag(AUseFromDomain)));
}
QString TSendGrid::Application_SetupDomainKeys(bool AInsertSender, const QString& ADomain) {
    return Call(QStringLiteral("filter.setup"),
                setup(QStringLiteral("domainkeys"))
                    << qMakePair(QStringLiteral("domain"), ADomain)
                    << qMakePair(QStringLiteral("sender"), flag(AInsertSender)));
}
QString TSendGrid::Application_SetupDKIM(const QString& ADomain, bool AUseFromDomain) {
    return Call(QStringLiteral("filter.setup"),
                setup(QStringLiteral("dkim")) << qMakePair(QStringLiteral("domain"), ADomain)
                                              << qMakePair(QStringLiteral("use_from"), flag(AUseFromDomain)));
}
QString TSendGrid::Application_SetupEmailTemplate(const QString& AHtml) {
    return Call(QStringLiteral("filter.setup"), setup(QStringLiteral("template"))
                                                    << qMakePair(QStringLiteral("text_html"), AHtml));
}
QString TSendGrid::Application_SetupEventNotification(bool AProcessed, bool ADropped, bool ADeferred,
                                                      bool ADelivered, bool ABounce, bool AClick, bool AOpen,
                                                      bool AUnsubscribe, bool ASpamReport,
                                                      const QString& AURL) {
    TFields f = setup(QStringLiteral("eventnotify"));
    const QPair<const char*, bool> items[] = {
        {"processed", AProcessed}, {"dropped", ADropped},         {"deferred", ADeferred},
        {"delivered", ADelivered}, {"bounce", ABounce},           {"click", AClick},
        {"open", AOpen},           {"unsubscribe", AUnsubscribe}, {"spamreport", ASpamReport}};
    for (const auto& [name, value] : items)
        f.append({QLatin1String(name), flag(value)});
    f.append({QStringLiteral("url"), AURL});
    return Call(QStringLiteral("filter.setup"), f);
}
QString TSendGrid::Application_SetupFooter(const QString& AFooter, bool AIsHTML) {
    return Call(QStringLiteral("filter.setup"),
                setup(QStringLiteral("footer")) << qMakePair(
                    AIsHTML ? QStringLiteral("text_html") : QStringLiteral("text_plain"), AFooter));
}
QString TSendGrid::Application_SetupGoogleAnalytics(const QString& ASource, const QString& AMedium,
                                                    const QString& ACampaign, const QString& ATerm,
                                                    const QString& AContent) {
    TFields f = setup(QStringLiteral("ganalytics"));
    addNotBlank(f, QStringLiteral("utm_source"), ASource);
    addNotBlank(f, QStringLiteral("utm_medium"), AMedium);
    addNotBlank(f, QStringLiteral("utm_campaign"), ACampaign);
    addNotBlank(f, QStringLiteral("utm_term"), ATerm);
    addNotBlank(f, QStringLiteral("utm_content"), AContent);
    return Call(QStringLiteral("filter.setup"), f);
}
QString TSendGrid::Application_SetupGravatar() {
    return Call(QStringLiteral("filter.setup"), setup(QStringLiteral("gravatar")));
}
QString TSendGrid::Application_SetupOpenTracking() {
    return Call(QStringLiteral("filter.setup"), setup(QStringLiteral("opentrack")));
}
QString TSendGrid::Application_SetupSPAMFilterChecker(const QString& APostToURL, double AMaxScore) {
    // The API reads a decimal point whatever the machine's regional settings say.
    return Call(QStringLiteral("filter.setup"),
                setup(QStringLiteral("spamcheck"))
                    << qMakePair(QStringLiteral("maxscore"), QString::number(AMaxScore, 'g', 15))
                    << qMakePair(QStringLiteral("url"), APostToURL));
}
QString TSendGrid::Application_SetupSubscriptionTracking(const QString& ABody, bool AIsHTML,
                                                         const QString& AURL, const QString& ALanding,
                                                         const QString& AReplace) {
    TFields f = setup(QStringLiteral("subscriptiontrack"));
    addNotBlank(f, AIsHTML ? QStringLiteral("text/html") : QStringLiteral("text/plain"), ABody);
    addNotBlank(f, QStringLiteral("url"), AURL);
    addNotBlank(f, QStringLiteral("landing"), ALanding);
    addNotBlank(f, QStringLiteral("replace"), AReplace);
    return Call(QStringLiteral("filter.setup"), f);
}
QString TSendGrid::Application_SetupTwitter(const QString& AUsername, const QString& APassword) {
    return Call(QStringLiteral("filter.setup"), setup(QStringLiteral("twitter"))
                                                    << qMakePair(QStringLiteral("username"), AUsername)
                                                    << qMakePair(QStringLiteral("password"), APassword));
}
QString TSendGrid::Application_SetupReturnPathSeedlist(const QStringList&) {
    return QStringLiteral(
        "Application_SetupReturnPathSeedlist has not implmented, due to lack of information in "
        "the WebAPI Documentation");
}
QString TSendGrid::Credentials_Add(const QString& AUsername, const QString& APassword, bool AEmailAccess,
                                   bool AAPIAccess, bool AWebAccess) {
    const QString permissions = QStringLiteral("{\"email\": %1, \"web\": %2, \"api\": %3}")
                                    .arg(flag(AEmailAccess), flag(AWebAccess), flag(AAPIAccess));
    return Call(QStringLiteral("credentials/add"), {{QStringLiteral("username"), AUsername},
                                                    {QStringLiteral("password"), APassword},
                                                    {QStringLiteral("permissions"), permissions}});
}

} // namespace orvo

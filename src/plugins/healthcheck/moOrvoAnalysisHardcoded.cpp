#include "moOrvoAnalysisHardcoded.h"

#include "database/moOrvoDBManager.h"
#include "database/moOrvoRegistry.h"
#include "platform/Exception.h"
#include "platform/Regional.h"
#include "platform/Settings.h"

#include <memory>

namespace {
// CHECKDB of a large database takes minutes.
constexpr int kCheckDBTimeout = 600;
// SQL Server's CHECKDB summary: "CHECKDB found 0 allocation errors and 0 consistency errors in ...".
constexpr int kCheckDBSummaryMessage = 8989;

std::unique_ptr<TmoOrvoDBManager> GAnalysisDBManager;

int countBetween(const QString& AText, qsizetype AStart, const QString& AEnd) {
    const qsizetype end = AText.indexOf(AEnd, AStart);
    const QString digits = end < 0 ? QString() : AText.mid(AStart, end - AStart);
    bool ok = false;
    const int count = digits.toInt(&ok);
    if (!ok || AStart < 0)
        throw orvo::Exception(QStringLiteral("'%1' is not a valid integer value").arg(digits));
    return count;
}

QString quotedOleDbValue(const QString& AValue) {
    return u'"' + QString(AValue).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The last error of the manager, or the fallback when it recorded none.
QString lastError(const TmoDBManager& AManager, const QString& AFallback) {
    return AManager.ConnectionError().isEmpty() ? AFallback : AManager.ConnectionError();
}
} // namespace

TmoOrvoDBManager* GetAnalysisDBManager() {
    if (!GAnalysisDBManager) {
        GAnalysisDBManager = std::make_unique<TmoOrvoDBManager>();
        GAnalysisDBManager->Initialise();
    }
    return GAnalysisDBManager.get();
}

void FreeAnalysisDBManager() {
    GAnalysisDBManager.reset();
}

TAnalysisData IntegrityCheckTemplate() {
    TAnalysisData result;
    result.Category = QString::fromLatin1(BuiltInCategory);
    result.Title = QString::fromLatin1(IntegrityCheckTitle);
    result.Recommendation = QStringLiteral("None, the database appears to be in good working order");
    result.ColumnHeaders = {QStringLiteral("Error Type"), QStringLiteral("Number of Errors")};
    result.Data = {{QStringLiteral("Total Allocation Errors"), QStringLiteral("0")},
                   {QStringLiteral("Total Consistency Errors"), QStringLiteral("0")}};
    return result;
}

void ApplyCheckDBMessages(const orvo::db::TProviderErrors& AMessages, TAnalysisData& AResult) {
    bool summarised = false;
    for (const orvo::db::TProviderError& message : AMessages) {
        if (message.NativeError != kCheckDBSummaryMessage)
            continue;
        summarised = true;
        const QString& text = message.Description;
        const int allocation = countBetween(text, 14, QStringLiteral(" allocation"));
        const qsizetype and_ = text.indexOf(QStringLiteral("and "));
        const int consistency = countBetween(text, and_ < 0 ? -1 : and_ + 4, QStringLiteral(" consistency"));
        AResult.Data[0][1] = QString::number(allocation);
        AResult.Data[1][1] = QString::number(consistency);
        if (allocation > 0 || consistency > 0) {
            AResult.Recommendation = QStringLiteral(
                "Please escalate this to a senior staff member to attempt to repair the database");
            AResult.Failed = true;
        }
    }
    if (summarised)
        return;
    // Refused, timed out or cut short: without the summary nothing was checked.
    for (const orvo::db::TProviderError& message : AMessages)
        if (!message.IsInformation())
            throw orvo::Exception(
                QStringLiteral("DBCC CHECKDB did not complete: %1").arg(message.Description));
    throw orvo::Exception(
        QStringLiteral("DBCC CHECKDB did not complete: the server sent no summary (message 8989)"));
}

void IntegrityCheckAnalysis(TAnalysisData& AResult) {
    AResult = IntegrityCheckTemplate();
    TmoOrvoDBManager* manager = GetAnalysisDBManager();
    if (!manager->CheckConnection())
        throw orvo::Exception(
            QStringLiteral("Cannot connect to the database: %1").arg(manager->ConnectionError()));
    ApplyCheckDBMessages(manager->ExecuteAndReturnMessage(QStringLiteral("DBCC CHECKDB"), kCheckDBTimeout),
                         AResult);
}

TAnalysisData FileSizeCheckTemplate() {
    TAnalysisData result;
    result.Category = QString::fromLatin1(BuiltInCategory);
    result.Title = QString::fromLatin1(FileSizeCheckTitle);
    result.Recommendation =
        QStringLiteral("None, the database appears to be within the optimal operating size");
    result.ColumnHeaders = {QStringLiteral("Database Name"), QStringLiteral("Size in MB")};
    result.Data = {{QString(), QStringLiteral("0")}};
    return result;
}

void ApplyFileSize(const QString& ADatabaseName, int ASizeMB, TAnalysisData& AResult) {
    AResult.Data[0][0] = ADatabaseName;
    AResult.Data[0][1] = orvo::regional::locale().toString(ASizeMB); // "#,##0"
    if (ASizeMB >= MaxDatabaseSizeMB) {
        AResult.Recommendation = QStringLiteral("The database is too big, please consult a senior support "
                                                "member about running a purge and optimize");
        AResult.Failed = true;
    }
}

QString WithLogin(const QString& AConnectionString, const QString& AUser, const QString& APassword) {
    // The last occurrence of a key wins in an OLE DB string.
    return AConnectionString + QStringLiteral(";User ID=") + quotedOleDbValue(AUser) +
           QStringLiteral(";Password=") + quotedOleDbValue(APassword);
}

void FileSizeCheckAnalysis(TAnalysisData& AResult) {
    AResult = FileSizeCheckTemplate();
    QString why;
    const std::optional<QString> password =
        orvo::settings::required(QString::fromLatin1(AdminPasswordSetting), &why);
    if (!password)
        throw orvo::Exception(why);
    const QString user = orvo::settings::value(QString::fromLatin1(AdminUserSetting), QStringLiteral("sa"));

    TmoOrvoDBManager* manager = GetAnalysisDBManager();
    manager->Disconnect();
    manager->SetConnectionString(WithLogin(OrvoReg_MSDEConnectionString(), user, *password));
    if (!manager->Connect(true))
        throw orvo::Exception(QStringLiteral("Cannot connect as %1: %2")
                                  .arg(user, lastError(*manager, QStringLiteral("unknown error"))));

    const QString database =
        manager->GetValue(QStringLiteral("SELECT DB_NAME() AS DatabaseName"), QStringLiteral("DatabaseName"))
            .toString();
    if (database.isEmpty())
        throw orvo::Exception(lastError(*manager, QStringLiteral("The database name could not be read")));
    const QString query =
        QStringLiteral("SELECT   DB_NAME(database_id) AS DatabaseName,  Name AS LogicalName,  "
                       "(size * 8) / 1024 SizeMB FROM sys.master_files WHERE "
                       "DB_NAME(database_id) = '%1' AND [physical_name] LIKE '%.mdf' ")
            .arg(QString(database).replace(u'\'', QStringLiteral("''")));
    TmoDBManager::TQueryPtr set;
    if (!manager->OpenQuery(query, set, true) || !set || !set->Active())
        throw orvo::Exception(lastError(*manager, QStringLiteral("The size query could not be opened")));
    if (set->IsEmpty())
        throw orvo::Exception(
            QStringLiteral("No data file (.mdf) of the database '%1' was found").arg(database));
    QString name;
    int sizeMB = -1;
    for (set->First(); !set->Eof(); set->Next()) { // with several files the last one wins
        name = set->FieldByName(QStringLiteral("DatabaseName")).AsString();
        sizeMB = set->FieldByName(QStringLiteral("SizeMB")).AsInteger();
    }
    ApplyFileSize(name, sizeMB, AResult);
}

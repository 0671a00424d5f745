#include "moDataIntegrityCheckThread.h"

#include "database/moDatabase.h"
#include "database/moReconnect.h"
#include "moMasterConnection.h"
#include "platform/Exception.h"
#include "runtime/moCoInit.h"

#include <QRegularExpression>

namespace {
constexpr int kCheckTimeout = 600;

// The 8989 summary: "CHECKDB found 2 allocation errors and 0 consistency errors in database 'x'."
// Both counts are read by their place in the text; a count that is no number fails the check.
std::pair<int, int> summaryCounts(const QString& ADescription) {
    const qsizetype allocationEnd = ADescription.indexOf(QLatin1String(" allocation"));
    const qsizetype and_ = ADescription.indexOf(QLatin1String("and "));
    const qsizetype consistencyEnd = ADescription.indexOf(QLatin1String(" consistency"));
    bool okA = false;
    bool okC = false;
    const int allocation =
        allocationEnd >= 14 ? ADescription.mid(14, allocationEnd - 14).trimmed().toInt(&okA) : 0;
    const int consistency = and_ >= 0 && consistencyEnd > and_ + 4
                                ? ADescription.mid(and_ + 4, consistencyEnd - and_ - 4).trimmed().toInt(&okC)
                                : 0;
    if (!okA || !okC)
        throw orvo::Exception(QStringLiteral("The check's summary could not be read: %1").arg(ADescription));
    return {allocation, consistency};
}
} // namespace

QString moLine(QChar AChar, int ACount) {
    return QString(ACount, AChar);
}

TmoBaseDatabaseThread::TmoBaseDatabaseThread() = default;

TmoBaseDatabaseThread::~TmoBaseDatabaseThread() = default;

void TmoBaseDatabaseThread::Log(TMessageEventType AType, const QString& AMessage) {
    if (LogMessage)
        LogMessage(this, AType, AMessage);
}

void TmoBaseDatabaseThread::PrepareConnection(bool AReport) {
    if (!FConnection)
        FConnection = std::make_unique<TmoDBManager>();
    // Every operation acts on a database as a whole: its session lives in master (see
    // moMasterConnection.h), also when the product's string opens the product's database.
    FConnection->SetConnectionString(OrvoReg_MasterConnectionString());
    FConnection->Initialise();
    // The cursor location of the original has no counterpart: every result set is read client-side.
    FReportInfo = AReport;
}

TmoDBManager& TmoBaseDatabaseThread::Connection() {
    if (!FConnection)
        PrepareConnection(false);
    return *FConnection;
}

bool TmoBaseDatabaseThread::ConnectionLost() const {
    return FConnection && moSessionLost(*FConnection);
}

orvo::db::TProviderErrors TmoBaseDatabaseThread::ExecuteMessages(const QString& AQueryText, int ATimeout) {
    orvo::db::TProviderErrors errors = Connection().ExecuteAndReturnMessage(AQueryText, ATimeout);
    if (FReportInfo)
        ConnectionInfoMessage(errors);
    return errors;
}

void TmoBaseDatabaseThread::ConnectionInfoMessage(const orvo::db::TProviderErrors& AErrors) {
    // Every entry: the per-object messages of a check or a repair (8928, 8939, ...) are errors, and
    // they are what the user reviews.
    for (const orvo::db::TProviderError& e : AErrors)
        Log(TMessageEventType::metError, e.Description);
}

std::optional<QString> TmoBaseDatabaseThread::FindDatabaseState(const QString& AName) {
    TmoDBManager::TQueryPtr set;
    if (!Connection().OpenQuery(
            QStringLiteral("SELECT * FROM sys.databases WHERE name = %1").arg(moQuotedSQLText(AName)), set) ||
        !set || set->IsEmpty())
        return std::nullopt;
    const auto field = set->FindField(QStringLiteral("state_desc"));
    if (!field)
        return std::nullopt;
    return field->AsString();
}

QString TmoBaseDatabaseThread::GetDatabaseState() {
    return FindDatabaseState(FDatabaseName).value_or(QString::fromLatin1(MissingState));
}

QList<TDatabaseFile> TmoBaseDatabaseThread::DatabaseFiles(const QString& AName) {
    QList<TDatabaseFile> files;
    TmoDBManager::TQueryPtr set;
    if (!Connection().OpenQuery(
            QStringLiteral("SELECT [name], [filename], [groupid] FROM [master]..[sysaltfiles] "
                           "WHERE [dbid] = DB_ID(%1)")
                .arg(moQuotedSQLText(AName)),
            set) ||
        !set)
        return files;
    for (set->First(); !set->Eof(); set->Next())
        files << TDatabaseFile{set->FieldByName(QStringLiteral("name")).AsString().trimmed(),
                               set->FieldByName(QStringLiteral("filename")).AsString().trimmed(),
                               set->FieldByName(QStringLiteral("groupid")).AsInteger() == 0};
    return files;
}

TCheckOutcome TmoBaseDatabaseThread::CheckDatabase() {
    try {
        const orvo::db::TProviderErrors entries = Connection().ExecuteAndReturnMessage(
            QStringLiteral("DBCC CHECKDB(%1) WITH no_infomsgs").arg(moQuotedSQLText(FDatabaseName)),
            kCheckTimeout);
        bool summarySeen = false;
        bool errorsFound = false;
        bool otherFailures = false;
        for (const orvo::db::TProviderError& e : entries) {
            if (e.NativeError == 8989) {
                summarySeen = true;
                const auto [allocation, consistency] = summaryCounts(e.Description);
                if (allocation + consistency > 0) {
                    Log(TMessageEventType::metError, e.Description);
                    errorsFound = true;
                }
            } else if (e.Description.contains(QLatin1String("repair"), Qt::CaseInsensitive)) {
                Log(TMessageEventType::metInfo, e.Description);
            } else {
                // Any message above severity 10 means the check found something or could not run.
                otherFailures |= !e.IsInformation();
                // The connection's message report, for the entries not logged above (each once).
                if (FReportInfo || !e.IsInformation())
                    Log(TMessageEventType::metError, e.Description);
            }
        }
        if (errorsFound)
            return TCheckOutcome::Errors;
        if (!otherFailures)
            return TCheckOutcome::Clean;
        // A summary without errors beside a failure: the failure is logged above for review.
        return summarySeen ? TCheckOutcome::Errors : TCheckOutcome::NotCompleted;
    } catch (const std::exception& e) {
        LogFmt(TMessageEventType::metError, QStringLiteral("Error: %s"), orvo::exceptionMessage(e));
        return TCheckOutcome::NotCompleted;
    }
}

void TDataIntegrityCheckThread::Execute() {
    CallCoInit();
    try {
        PrepareConnection(true);
        AttachSourceLeftDetached();
        CheckIntegrity();
    } catch (...) {
        // Reported by CheckIntegrity; the closing lines and the completion event follow regardless.
    }
    const QString separator = moLine(u'-', 51);
    Log(TMessageEventType::metInfo, separator);
    Log(TMessageEventType::metInfo, QStringLiteral(" Complete "));
    if (Completed)
        Completed(this);
    CallCoUnInit();
}

void TDataIntegrityCheckThread::CheckIntegrity() {
    const QString separator = moLine(u'-', 51);
    try {
        LogFmt(TMessageEventType::metInfo, QStringLiteral("Performing Integrity Check on Database '%s'"),
               DatabaseName());
        Log(TMessageEventType::metInfo, QStringLiteral("This may take some time, please be patient"));
        const QString state = GetDatabaseState();
        if (state != QLatin1String("ONLINE")) {
            Log(TMessageEventType::metInfo, separator);
            if (state == QLatin1String("SUSPECT"))
                Log(TMessageEventType::metError,
                    QStringLiteral(
                        "The database \"kxSQL\" is currently suspect, please run a repair with "
                        "ALLOW_DATA_LOSS to fix the database and return it to a normal ONLINE state first"));
            else
                LogFmt(TMessageEventType::metError,
                       QStringLiteral(
                           "The database \"%s\" is currently marked as \"%s\", please make sure it is "
                           "attached and in a normal state before trying to perform a data integrity "
                           "check"),
                       DatabaseName(), state);
            return;
        }
        const TCheckOutcome outcome = CheckDatabase();
        Log(TMessageEventType::metInfo, separator);
        switch (outcome) {
        case TCheckOutcome::Clean:
            Log(TMessageEventType::metInfo,
                QStringLiteral("There were no allocation or consistency errors found, "
                               "there is no reason to perform a recovery"));
            break;
        case TCheckOutcome::Errors:
            Log(TMessageEventType::metError,
                QStringLiteral("Data Recovery is necessary, please review this log"));
            break;
        case TCheckOutcome::NotCompleted:
            Log(TMessageEventType::metError,
                QStringLiteral("The integrity check did not complete, the database could not be checked; "
                               "please review this log"));
            break;
        }
    } catch (const std::exception& e) {
        LogFmt(TMessageEventType::metError, QStringLiteral("Error: %s"), orvo::exceptionMessage(e));
    }
}

#include "database/moDatabaseManager.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "runtime/moLogging.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using orvo::db::TProviderErrors;

namespace {

constexpr int kConnectCommandTimeout = 600;
constexpr int kMessageCommandTimeout = 300;

QString messageOf(const std::exception& e) {
    return orvo::exceptionMessage(e);
}

} // namespace

TmoDBManager::TmoDBManager() = default;

TmoDBManager::~TmoDBManager() = default; // the connection object closes as it is released

void TmoDBManager::SetConnectionString(const QString& Value) {
    FConnectionString = Value;
    if (FIsConnected) {
        Disconnect();
        if (FADOConnection)
            FADOConnection->SetConnectionString(FConnectionString);
        Connect(true);
    }
}

void TmoDBManager::Initialise() {
    SetupConnection(FADOConnection, FConnectionString);
}

bool TmoDBManager::CheckConnection() {
    const bool ok = CheckConnectionString(FConnectionString, FConnectionError);
    if (ok && !FIsConnected)
        Connect(false);
    if (!ok)
        FIsConnected = false;
    if (ok)
        GetMSSQLMajorVersion();
    return ok;
}

bool TmoDBManager::Connect(bool ACheckConnection) {
    try {
        if (!ACheckConnection || CheckConnection()) {
            if (!FADOConnection)
                throw orvo::Exception(QStringLiteral("ADOConnection is not assigned"));
            if (FADOConnection->Connected())
                FADOConnection->Close();
            FADOConnection->SetCommandTimeout(kConnectCommandTimeout);
            FADOConnection->Open();
            FIsConnected = FADOConnection->Connected();
        } else {
            GlobalDebugOutput(QStringLiteral("Could not connect to database: %s"), FConnectionError);
            FIsConnected = false;
        }
    } catch (const std::exception& e) {
        FIsConnected = false;
        FConnectionError = messageOf(e);
        GlobalDebugOutput(QStringLiteral("Could not connect to database: %s"), FConnectionError);
    }
    return FIsConnected;
}

void TmoDBManager::Disconnect() {
    if (FADOConnection && FADOConnection->Connected())
        FADOConnection->Close();
    FIsConnected = false;
}

bool TmoDBManager::WaitForConnection(int ATimeout) {
    // A string that fails at once (no driver, refused port) must not turn the wait into a busy loop:
    // pause between checks, never past the deadline.
    constexpr qint64 PauseMs = 500;
    const QDateTime start = orvo::clock::now();
    for (;;) {
        if (CheckConnection())
            break;
        const qint64 elapsedMs = start.msecsTo(orvo::clock::now());
        if (elapsedMs / 1000 > ATimeout)
            break;
        const qint64 untilDeadline = (qint64(ATimeout) + 1) * 1000 - elapsedMs;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<qint64>(untilDeadline, 1, PauseMs)));
    }
    return CheckConnection();
}

// ---- statements ----

void TmoDBManager::fail(const std::exception& e, const char* routine, const QString* query) {
    OnException(e);
    FConnectionError = messageOf(e);
    const QString head = QStringLiteral("[TmoDBManager.%1] Error: %s").arg(QLatin1String(routine));
    if (query)
        GlobalDebugOutput(head + QStringLiteral(" | Query: %s"), FConnectionError, *query);
    else
        GlobalDebugOutput(head, FConnectionError);
}

QString TmoDBManager::formatOrFail(const QString& AFormat, const QVariantList& AValues) {
    return moFormatSQL(AFormat, AValues); // a mismatch raises to the caller, as documented
}

bool TmoDBManager::runExec(const QString& text, std::optional<int> timeout, int* affected, ExecForm form) {
    try {
        if (form == ExecForm::Plain && text.isEmpty())
            throw orvo::Exception(QStringLiteral("Query Text is empty."));
        if (!FADOConnection)
            throw orvo::Exception(QStringLiteral("ADOConnection is not assigned"));
        // Markers are parsed as a query object parses them, so that ":name" fails here alike.
        orvo::db::TQuery markers;
        markers.SetSQL(text);
        markers.checkParameterMarkers();
        orvo::db::TCommand command(FADOConnection.get());
        command.CommandText = text;
        command.CommandTimeout = timeout.value_or(30);
        const qint64 rows = command.Execute();
        if (affected)
            *affected = static_cast<int>(rows);
        return true;
    } catch (const std::exception& e) {
        fail(e,
             form == ExecForm::Ansi   ? "ExecQuery_Ansi"
             : form == ExecForm::Long ? "ExecQuery_Long"
                                      : "ExecQuery",
             form == ExecForm::Plain ? &text : nullptr);
        return false;
    }
}

bool TmoDBManager::ExecQuery(const QString& AQueryText, int& AAffectedRows) {
    return runExec(AQueryText, std::nullopt, &AAffectedRows, ExecForm::Plain);
}
bool TmoDBManager::ExecQuery(const QString& AQueryText) {
    return runExec(AQueryText, std::nullopt, nullptr, ExecForm::Plain);
}
bool TmoDBManager::ExecQuery(const QString& AFormat, const QVariantList& AValues) {
    return ExecQuery(formatOrFail(AFormat, AValues));
}
bool TmoDBManager::ExecQuery_Ansi(const QByteArray& AQueryText) {
    return runExec(orvo::codepage::decode(AQueryText), std::nullopt, nullptr, ExecForm::Ansi);
}
bool TmoDBManager::ExecQuery_Long(const QString& AQueryText, int ATimeOut, int& AAffectedRows) {
    return runExec(AQueryText, ATimeOut, &AAffectedRows, ExecForm::Long);
}
bool TmoDBManager::ExecQuery_Long(const QString& AQueryText, int ATimeOut) {
    return runExec(AQueryText, ATimeOut, nullptr, ExecForm::Long);
}
bool TmoDBManager::ExecQuery_Long(const QString& AFormat, const QVariantList& AValues, int ATimeOut) {
    return ExecQuery_Long(formatOrFail(AFormat, AValues), ATimeOut);
}

bool TmoDBManager::runOpen(const QString& text, TQueryPtr& destination, std::optional<int> timeout,
                           bool paramCheck, OpenForm form) {
    // The caller owns the new set from here on, also after a failure (it is then closed).
    destination = std::make_unique<orvo::db::TQuery>();
    try {
        if (form == OpenForm::Fwd)
            destination->CursorType = orvo::db::TQuery::TCursorType::ctOpenForwardOnly;
        destination->CommandTimeout = timeout;
        if (!FADOConnection)
            throw orvo::Exception(QStringLiteral("ADOConnection is not assigned"));
        destination->SetConnection(FADOConnection.get());
        destination->ParamCheck = paramCheck;
        destination->SetSQL(text);
        destination->Open();
        return destination->Active();
    } catch (const std::exception& e) {
        destination->Close();
        fail(e, form == OpenForm::Ansi ? "OpenQuery_Ansi" : "OpenQuery",
             form == OpenForm::Plain ? &text : nullptr);
        return false;
    }
}

bool TmoDBManager::OpenQuery(const QString& AQueryText, TQueryPtr& ADestination, bool AParamCheck) {
    return runOpen(AQueryText, ADestination, std::nullopt, AParamCheck, OpenForm::Plain);
}
bool TmoDBManager::OpenQuery(const QString& AFormat, const QVariantList& AValues, TQueryPtr& ADestination,
                             bool AParamCheck) {
    return OpenQuery(formatOrFail(AFormat, AValues), ADestination, AParamCheck);
}
bool TmoDBManager::OpenQueryFwd(const QString& AQueryText, TQueryPtr& ADestination) {
    return runOpen(AQueryText, ADestination, std::nullopt, true, OpenForm::Fwd);
}
bool TmoDBManager::OpenQuery_Ansi(const QByteArray& AQueryText, TQueryPtr& ADestination) {
    return runOpen(orvo::codepage::decode(AQueryText), ADestination, std::nullopt, true, OpenForm::Ansi);
}
bool TmoDBManager::OpenQuery_Long(const QString& AQueryText, TQueryPtr& ADestination, int ATimeOut) {
    return runOpen(AQueryText, ADestination, ATimeOut != 0 ? std::optional<int>(ATimeOut) : std::nullopt,
                   true, OpenForm::Long);
}
bool TmoDBManager::OpenQuery_Long(const QString& AFormat, const QVariantList& AValues,
                                  TQueryPtr& ADestination, int ATimeOut) {
    return OpenQuery_Long(formatOrFail(AFormat, AValues), ADestination, ATimeOut);
}

QVariant TmoDBManager::GetValue(const QString& AQueryText, const QString& AFieldToReturn) {
    QVariant result;
    TQueryPtr set;
    OpenQuery(AQueryText, set, true);
    try {
        if (set->Active() && !set->IsEmpty()) {
            if (const auto field = set->FindField(AFieldToReturn))
                result = field->Value();
        }
    } catch (const std::exception& e) {
        OnException(e);
        throw;
    }
    return result;
}
QVariant TmoDBManager::GetValue(const QString& AFormat, const QVariantList& AValues,
                                const QString& AFieldToReturn) {
    return GetValue(formatOrFail(AFormat, AValues), AFieldToReturn);
}
QVariant TmoDBManager::GetValue_Ansi(const QByteArray& AQueryText, const QString& AFieldToReturn) {
    return GetValue(orvo::codepage::decode(AQueryText), AFieldToReturn);
}

QString TmoDBManager::procedureText(const QString& AProcedureName, const QVariantList& AValues) {
    try {
        return moStoredProcedureText(AProcedureName, AValues);
    } catch (const std::exception& e) {
        OnException(e);
        throw;
    }
}

bool TmoDBManager::ExecStoredProcedure(const QString& AProcedureName, const QVariantList& AValues) {
    return ExecQuery(procedureText(AProcedureName, AValues));
}

bool TmoDBManager::ExecStoredProcedure_Long(const QString& AProcedureName, const QVariantList& AValues,
                                            int ATimeOut) {
    return ExecQuery_Long(procedureText(AProcedureName, AValues), ATimeOut);
}

QString TmoDBManager::ExecuteAndReturnMessage(const QString& AQueryText) {
    QString result;
    orvo::db::TCommand command(FADOConnection.get());
    command.CommandText = AQueryText;
    command.CommandTimeout = kMessageCommandTimeout;
    command.Execute();
    for (const orvo::db::TProviderError& e : FADOConnection->Errors())
        result += e.Description + QStringLiteral("\r\n");
    return result;
}

const TProviderErrors& TmoDBManager::ExecuteAndReturnMessage(const QString& AQueryText, int ATimeout) {
    orvo::db::TCommand command(FADOConnection.get());
    command.CommandText = AQueryText;
    command.CommandTimeout = ATimeout;
    try {
        command.Execute();
    } catch (const orvo::db::EProviderError&) {
        // The messages are in the collection the caller reads.
    }
    return FADOConnection->Errors();
}

// ---- server information ----

TmoMSSQLInformation TmoDBManager::GetMSSQLInformation() {
    TmoMSSQLInformation info;
    TQueryPtr set;
    OpenQuery(
        QStringLiteral("SELECT  ProductVersion = SERVERPROPERTY('productversion'), ProductLevel = "
                       "SERVERPROPERTY ('productlevel'), Edition = SERVERPROPERTY ('edition'), MachineName "
                       "= SERVERPROPERTY( 'machinename')"),
        set, true);
    if (set && set->Active() && !set->IsEmpty()) {
        auto text = [&](const char* name) {
            const auto f = set->FindField(QLatin1String(name));
            return f ? f->AsString() : QString();
        };
        info.ServerName = text("MachineName");
        info.ProductVersion = text("ProductVersion");
        info.ProductLevel = text("ProductLevel");
        info.Edition = text("Edition");
    }
    return info;
}

int TmoDBManager::GetMSSQLMajorVersion() {
    const QString version = GetMSSQLInformation().ProductVersion;
    const qsizetype dot = version.indexOf(u'.');
    if (version.isEmpty() || dot < 0)
        return 0;
    bool ok = false;
    const int major = version.left(dot).toInt(&ok);
    return ok ? major : 0;
}

// ---- failures ----

namespace {
std::atomic<TmoDBErrorReporter> gDBErrorReporter{nullptr};

void reportDBError(const QString& AMessage) {
    if (const TmoDBErrorReporter report = gDBErrorReporter.load())
        report(AMessage, kDBErrorSlackChannel);
}
} // namespace

void moSetDBErrorReporter(TmoDBErrorReporter AReporter) {
    gDBErrorReporter.store(AReporter);
}

bool TmoDBManager::OnException(const std::exception& AException) {
    bool result = false;
    if (!dynamic_cast<const orvo::db::EProviderError*>(&AException))
        return false;
    QString description;
    if (FADOConnection && !FADOConnection->Errors().isEmpty())
        description = FADOConnection->Errors().last().Description;
    if (moIsConnectionError(AException, description)) {
        const QString message = messageOf(AException);
        FConnectionError = message;
        ++FConnectionErrorCount;
        GlobalDebugOutput(QStringLiteral("[TmoDBManager.OnException] Connection Error: %s"), message);
        GlobalDebugOutput(QStringLiteral("[TmoDBManager.OnException] Connection Error Count : %d"),
                          FConnectionErrorCount);
        if (FConnectionErrorCount % 5 == 0)
            reportDBError(orvo::Format(QStringLiteral("DB Error: %s"), description));
        result = true;
        if (FConnectionErrorCount > 5) {
            try {
                FIsConnected = false;
                FConnectionErrorCount = 0;
                reportDBError(QStringLiteral("Re-connecting the DB Manager"));
                Connect(false);
            } catch (const std::exception& e) {
                GlobalDebugOutput(QStringLiteral("[TmoDBManager.OnException] Error: %s"), messageOf(e));
            }
        }
    }
    return result;
}

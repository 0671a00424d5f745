#include "USQLTrace.h"

#include "database/ConnectionString.h"
#include "database/moDatabase.h"
#include "database/moOrvoRegistry.h"
#include "database/moReconnect.h"
#include "runtime/moLogging.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QUuid>

namespace {

constexpr int kTraceEvent = 12; // SQL:BatchCompleted
// TextData, DatabaseID, ApplicationName, StartTime
constexpr std::initializer_list<int> kTraceColumns = {1, 3, 10, 14};

} // namespace

QString TraceConnectionString(const QString& AProductConnectionString) {
    QString result = AProductConnectionString.trimmed();
    if (!result.isEmpty() && !result.endsWith(u';'))
        result += u';';
    return result + QStringLiteral("Initial Catalog=master;Connect Timeout=300;");
}

bool ServerIsLocal(const QString& AConnectionString) {
    const auto odbc = orvo::db::translateConnectionString(AConnectionString, nullptr);
    if (!odbc)
        return false;
    // The translation has already turned "(local)", "." and "localhost" into the local address.
    QString server;
    for (const QString& part : odbc->Text.split(u';'))
        if (part.startsWith(QLatin1String("SERVER="), Qt::CaseInsensitive))
            server = part.mid(7).section(u'\\', 0, 0).trimmed();
    return server == u"127.0.0.1" || server == u"::1" ||
           server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           server.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0;
}

// ---- TDBAwareObject ----

TDBAwareObject::TDBAwareObject() : FConnection(std::make_unique<TmoDBManager>()) {
    FConnection->SetConnectionString(TraceConnectionString(OrvoReg_MSDEConnectionString()));
    FConnection->Initialise();
}

TDBAwareObject::~TDBAwareObject() = default;

// ---- TSQLTrace ----

TSQLTrace::TSQLTrace(const QString& AFilePath)
    : FTraceFilename(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()), FFilePath(AFilePath) {
    CreateSQLTrace();
}

TSQLTrace::~TSQLTrace() {
    try {
        Close();
    } catch (const std::exception& e) {
        GlobalDebugOutput(QStringLiteral("[TSQLTrace.Destroy] Error: %s"), orvo::exceptionMessage(e));
    }
}

QString TSQLTrace::TraceFilePath() const {
    QString folder = FFilePath;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + FTraceFilename;
}

void TSQLTrace::CreateSQLTrace() {
    const QString path = TraceFilePath();
    TmoDBManager::TQueryPtr set;
    const QString batch =
        QStringLiteral(
            "DECLARE @rc INT DECLARE @TraceID INT DECLARE @MaxFileSize BIGINT SET @MaxFileSize = 10 "
            "EXEC @rc = sp_trace_create @TraceID OUTPUT, 0, N'%1', @MaxFileSize, NULL "
            "SELECT RESULT = @rc, TRACEID = @TraceID")
            .arg(moSQLText(path));
    int code = -1;
    if (!FConnection->OpenQuery(batch, set, false)) {
        FCreateError = FConnection->ConnectionError();
        if (orvo::db::translateConnectionString(FConnection->ConnectionString(), nullptr)
                .value_or(orvo::db::TOdbcConnectionString{})
                .Text.contains(QLatin1String("Trusted_Connection=Yes")))
            FCreateError += QStringLiteral(
                " (the product's connection asks for integrated security, which needs a Kerberos login "
                "on this machine)");
        return;
    }
    if (!set->IsEmpty()) {
        code = set->FieldByName(QStringLiteral("RESULT")).AsInteger();
        GlobalDebugOutput(QStringLiteral("[TSQLTrace.CreateSQLTrace] Result Code: %d"), code);
        if (code == 0) {
            FTraceIdentifier = set->FieldByName(QStringLiteral("TRACEID")).AsInteger();
            GlobalDebugOutput(QStringLiteral("[TSQLTrace.CreateSQLTrace] TraceID: %d"), FTraceIdentifier);
        }
    } else {
        GlobalDebugOutput(
            QStringLiteral("[TSQLTrace.CreateSQLTrace] Trace Create query returned no results"));
    }
    set.reset();
    if (code != 0) {
        FCreateError = code == 12
                           ? QStringLiteral("The server cannot create the trace file %1.trc (code 12); "
                                            "the folder must exist on the server's machine")
                                 .arg(path)
                           : QStringLiteral("The server refused the trace (code %1)").arg(code);
        return;
    }
    GlobalDebugOutput(QStringLiteral("[TSQLTrace.CreateSQLTrace] Setting Trace Event"));
    SetTraceEvents(FTraceIdentifier, kTraceEvent, kTraceColumns);
    GlobalDebugOutput(QStringLiteral("[TSQLTrace.CreateSQLTrace] Setting Trace Filters"));
    FConnection->ExecQuery(QStringLiteral("DECLARE @FilterValue BIGINT SET @FilterValue = 10000 "
                                          "EXEC sp_trace_setfilter %1, 13, 0, 4, @FilterValue")
                               .arg(FTraceIdentifier));
}

void TSQLTrace::SetTraceEvents(int ATraceID, int AEventNumber, std::initializer_list<int> AColumns) {
    for (const int column : AColumns)
        FConnection->ExecQuery(
            QStringLiteral("DECLARE @on BIT SET @on = 1 EXEC sp_trace_setevent %1, %2, %3, @on")
                .arg(ATraceID)
                .arg(AEventNumber)
                .arg(column));
}

TCurrentTraceState TSQLTrace::CurrentTraceState() {
    GlobalDebugOutput(QStringLiteral("[TfrmMain.ReadTraceState] Reading Trace State"));
    FLastListing = TTraceListing::tlNotListed;
    FLastStateError.clear();
    if (FTraceIdentifier <= 0)
        return TCurrentTraceState::ctsUnknown;
    // After a restart of the server the old session is gone; the question goes to a new one.
    moReconnectIfLost(*FConnection);
    TmoDBManager::TQueryPtr set;
    if (!FConnection->OpenQuery(QStringLiteral("SELECT [STATUS] FROM sys.traces WHERE [id] = %d"),
                                {FTraceIdentifier}, set)) {
        FLastListing = TTraceListing::tlNotAsked;
        FLastStateError = FConnection->ConnectionError();
        return TCurrentTraceState::ctsUnknown;
    }
    if (set->IsEmpty())
        return TCurrentTraceState::ctsUnknown;
    FLastListing = TTraceListing::tlListed;
    switch (set->Fields(0).AsInteger()) {
    case 0:
        return TCurrentTraceState::ctsStopped;
    case 1:
        return TCurrentTraceState::ctsStarted;
    default:
        return TCurrentTraceState::ctsUnknown;
    }
}

bool TSQLTrace::SetTraceStatus(int AStatus) {
    FConnection->ExecQuery(
        QStringLiteral("EXEC sp_trace_setstatus %1, %2").arg(FTraceIdentifier).arg(AStatus));
    return true;
}

void TSQLTrace::Start() {
    if (CurrentTraceState() == TCurrentTraceState::ctsStopped)
        SetTraceStatus(1);
}

void TSQLTrace::Stop() {
    if (CurrentTraceState() == TCurrentTraceState::ctsStarted)
        SetTraceStatus(0);
}

void TSQLTrace::Remove() {
    // A server that refuses the stop would otherwise be asked for ever.
    TCurrentTraceState state = CurrentTraceState();
    for (int attempt = 0; state == TCurrentTraceState::ctsStarted && attempt < kMaxStatusAttempts;
         ++attempt) {
        SetTraceStatus(0);
        state = CurrentTraceState();
    }
    if (state == TCurrentTraceState::ctsStarted) {
        GlobalDebugOutput(QStringLiteral("[TSQLTrace.Remove] Trace %d did not stop after %d attempts"),
                          FTraceIdentifier, kMaxStatusAttempts);
        return;
    }
    if (state == TCurrentTraceState::ctsStopped) {
        SetTraceStatus(2);
        // Only a trace the server no longer lists is gone; otherwise the object keeps its number.
        if (CurrentTraceState() == TCurrentTraceState::ctsUnknown &&
            FLastListing == TTraceListing::tlNotListed)
            FTraceIdentifier = -1;
        else
            GlobalDebugOutput(QStringLiteral("[TSQLTrace.Remove] Trace %d is still listed after the close"),
                              FTraceIdentifier);
    }
}

void TSQLTrace::Close() {
    const int identifier = FTraceIdentifier;
    for (int attempt = 0; attempt < kMaxStatusAttempts; ++attempt) {
        const TCurrentTraceState state = CurrentTraceState();
        if (state == TCurrentTraceState::ctsUnknown)
            return;
        if (state == TCurrentTraceState::ctsStopped)
            Remove();
        else
            Stop();
    }
    if (FTraceIdentifier > 0 && CurrentTraceState() != TCurrentTraceState::ctsUnknown)
        GlobalDebugOutput(
            QStringLiteral("[TSQLTrace.Destroy] Trace %d is still listed by the server after %d "
                           "attempts; giving up"),
            identifier, kMaxStatusAttempts);
}

void TSQLTrace::DeleteTraceFile() {
    Remove();
    const QString file = TraceFilePath() + QStringLiteral(".trc");
    if (QFile::exists(file))
        QFile::remove(file);
}

QString TSQLTrace::QueryTrace() {
    if (CurrentTraceState() != TCurrentTraceState::ctsStarted)
        return {};
    return TraceRowsStatement();
}

QString TSQLTrace::TraceRowsStatement() const {
    // The text is read whole and in Unicode: a cast to an 8-bit type would cut long batches and
    // lose characters outside the code page.
    return QStringLiteral("SELECT   [StartTime],   CAST([textdata] AS NVARCHAR(MAX)) AS [TextData],\t"
                          "[ApplicationName],   sys.databases.name AS [DatabaseName] FROM  "
                          "fn_trace_gettable(N'%1.trc', 1) AS T1 LEFT JOIN sys.databases ON T1.DatabaseID = "
                          "sys.databases.database_id WHERE NOT [TextData] LIKE '%2' ")
        .arg(moSQLText(TraceFilePath()), QStringLiteral("%fn_trace_gettable%"));
}

// The repair run types of the restore thread: DBCC CHECKDB with REPAIR_REBUILD or
// REPAIR_ALLOW_DATA_LOSS in single-user mode (through emergency mode for a suspect database).
#include "database/moDatabase.h"
#include "moOrvoDatabaseRestoreThread.h"
#include "platform/Exception.h"

namespace {
constexpr int kModeTimeout = 300;
constexpr int kRepairTimeout = 1200;

} // namespace

void TOrvoDatabaseRestoreThread::Repair(bool AAllowDataLoss) {
    const QString name = DatabaseName();
    const QString option =
        AAllowDataLoss ? QStringLiteral("REPAIR_ALLOW_DATA_LOSS") : QStringLiteral("REPAIR_REBUILD");
    LogFmt(TMessageEventType::metInfo, QStringLiteral("Recovery of %s"), name);
    Log(TMessageEventType::metInfo, QStringLiteral("Setting Database to Single user Mode"));
    const QString state = FindDatabaseState(name).value_or(QString()).toUpper();
    if (!AAllowDataLoss && state == QLatin1String("SUSPECT")) {
        Log(TMessageEventType::metError,
            QStringLiteral(
                "The database is in Recovery mode, you cannot perform a repair without dataloss. Please "
                "rety the recovery but using REPAIR_ALLOW_DATA_LOSS"));
        return;
    }
    // A repair (or restore) stopped part-way, by a server that died for instance, leaves the database
    // in single-user mode: said here, and this repair ends it.
    const QVariant access =
        Connection().GetValue(QStringLiteral("SELECT user_access_desc FROM sys.databases WHERE name = %1")
                                  .arg(moQuotedSQLText(name)),
                              QStringLiteral("user_access_desc"));
    if (access.toString() == QLatin1String("SINGLE_USER"))
        LogFmt(
            TMessageEventType::metInfo,
            QStringLiteral("Database %s was found in SINGLE_USER mode, as an operation that did not finish "
                           "leaves it; it is set back to MULTI_USER at the end of this repair"),
            name);
    if (state == QLatin1String("SUSPECT"))
        SetEmergencyMode(name);
    if (!SetUserMode(name, QStringLiteral("SINGLE_USER"))) {
        Log(TMessageEventType::metError, QStringLiteral("Repair Aborted, Please review error messages"));
        return;
    }
    bool ran = false;
    try {
        LogFmt(TMessageEventType::metInfo, QStringLiteral("Setting Repair Flag to %s"), option);
        Log(TMessageEventType::metInfo,
            QStringLiteral(
                "Beginning Repair Process, this may take some time, please do not close this form"));
        const orvo::db::TProviderErrors entries =
            ExecuteMessages(QStringLiteral("DBCC CHECKDB(%1, %2 ) WITH NO_INFOMSGS, ALL_ERRORMSGS")
                                .arg(moQuotedSQLText(name), option),
                            kRepairTimeout);
        for (const orvo::db::TProviderError& e : entries)
            Log(TMessageEventType::metError, e.Description);
        ran = !ConnectionLost();
    } catch (const std::exception& e) {
        LogFmt(TMessageEventType::metError, QStringLiteral("Error: %s"), orvo::exceptionMessage(e));
    } catch (...) {
        Log(TMessageEventType::metError, QStringLiteral("Error: unknown failure"));
    }
    // Once switched, the database always goes back to multi-user mode.
    Log(TMessageEventType::metInfo, QStringLiteral("Setting Database back to Multi-User Mode"));
    SetUserMode(name, QStringLiteral("MULTI_USER"));
    if (ran)
        Log(TMessageEventType::metInfo,
            QStringLiteral("Repair Complete, if there are still errors please re-run the repair"));
    else
        Log(TMessageEventType::metError,
            QStringLiteral("Repair Aborted: the repair did not run to its end, please re-run the repair"));
    // What the database is now, so the log says whether the repair brought it back.
    TmoDBManager::TQueryPtr set;
    const bool asked = Connection().OpenQuery(
        QStringLiteral("SELECT state_desc, user_access_desc FROM sys.databases WHERE name = %1")
            .arg(moQuotedSQLText(name)),
        set);
    if (asked && set && !set->IsEmpty())
        LogFmt(TMessageEventType::metInfo, QStringLiteral("Database %s is now %s (%s)"), name,
               set->FieldByName(QStringLiteral("state_desc")).AsString(),
               set->FieldByName(QStringLiteral("user_access_desc")).AsString());
    else
        LogFmt(TMessageEventType::metError, QStringLiteral("The state of database %s could not be read: %s"),
               name, asked ? QStringLiteral("the server does not list it") : Connection().ConnectionError());
}

bool TOrvoDatabaseRestoreThread::SetEmergencyMode(const QString& AName) {
    Log(TMessageEventType::metInfo, QStringLiteral("Setting Database into Emergency Mode"));
    const QString text = QStringLiteral("Error setting database into emergency mode: %s");
    try {
        const orvo::db::TProviderErrors entries = ExecuteMessages(
            QStringLiteral("ALTER DATABASE %1 SET EMERGENCY").arg(moQuotedSQLIdent(AName)), kModeTimeout);
        bool ok = true;
        for (const orvo::db::TProviderError& e : entries) {
            LogFmt(e.IsInformation() ? TMessageEventType::metInfo : TMessageEventType::metError, text,
                   e.Description);
            ok &= e.IsInformation();
        }
        return ok;
    } catch (const std::exception& e) {
        LogFmt(TMessageEventType::metError, text, orvo::exceptionMessage(e));
        return false;
    }
}

bool TOrvoDatabaseRestoreThread::SetUserMode(const QString& AName, const QString& AMode) {
    const bool single = AMode == QLatin1String("SINGLE_USER");
    const QString text = single ? QStringLiteral("Error setting database to SINGLE_USER mode")
                                : QStringLiteral("Error setting database to MULTI_USER mode");
    try {
        const orvo::db::TProviderErrors entries =
            ExecuteMessages(QStringLiteral("ALTER DATABASE %1 SET %2 WITH ROLLBACK IMMEDIATE ")
                                .arg(moQuotedSQLIdent(AName), AMode),
                            kModeTimeout);
        // Only messages above severity 10 are failures: the note that other sessions' transactions
        // were rolled back (5060) is information.
        bool ok = true;
        for (const orvo::db::TProviderError& e : entries) {
            if (e.IsInformation()) {
                Log(TMessageEventType::metInfo, e.Description);
            } else {
                Log(TMessageEventType::metError, text + QStringLiteral(": ") + e.Description);
                ok = false;
            }
        }
        return ok;
    } catch (const std::exception& e) {
        Log(TMessageEventType::metError, text + QStringLiteral(": ") + orvo::exceptionMessage(e));
        return false;
    }
}

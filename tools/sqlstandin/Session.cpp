#include "Session.h"

#include "SqlError.h"
#include "SqlTranslator.h"
#include "Statements.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <sqlite3.h>

namespace sqlstandin {

bool Statement::startsWith(const char* a, const char* b) const {
    if (size() < 1 || !at(0).is(a))
        return false;
    return !b || (size() >= 2 && at(1).is(b));
}

namespace {

bool isStatementStart(const SqlToken& t) {
    static const char* const words[] = {
        "select",    "insert", "update",  "delete",   "use",        "set",  "declare", "print",    "exec",
        "execute",   "backup", "restore", "dbcc",     "create",     "drop", "alter",   "truncate", "waitfor",
        "raiserror", "begin",  "commit",  "rollback", "checkpoint", "if",   "return"};
    for (const char* w : words)
        if (t.is(w))
            return true;
    return false;
}

// Whether a statement-start word continues the statement begun at `start`.
bool continuesStatement(const std::vector<SqlToken>& t, std::size_t start, std::size_t i) {
    const SqlToken& first = t[start];
    const SqlToken& w = t[i];
    const SqlToken& prev = t[i - 1];
    if (first.is("create") && i > start + 1 &&
        (t[start + 1].is("trigger") || t[start + 1].is("procedure") || t[start + 1].is("proc") ||
         t[start + 1].is("view") || t[start + 1].is("function")))
        return true; // these take the rest of the batch
    if (prev.is("union") || prev.is("all") || prev.is("except") || prev.is("intersect"))
        return true;
    // ON DELETE CASCADE, FOR INSERT, UPDATE (trigger events), GRANT SELECT, INSERT
    if ((prev.is("for") || prev.is("after") || prev.isOp(",")) &&
        (w.is("delete") || w.is("update") || w.is("insert") || w.is("select")))
        return true;
    if (prev.is("on") && (w.is("delete") || w.is("update")))
        return true;
    if (w.is("select") && (first.is("insert") || first.is("declare"))) {
        // INSERT ... SELECT, unless the INSERT already has its VALUES or SELECT.
        int depth = 0;
        for (std::size_t k = start; k < i; ++k) {
            depth += t[k].isOp("(") ? 1 : t[k].isOp(")") ? -1 : 0;
            if (depth == 0 && (t[k].is("values") || t[k].is("select")))
                return false;
        }
        return true;
    }
    if (w.is("exec") && first.is("insert"))
        return true;
    if (w.is("set") && (first.is("update") || first.is("alter")))
        return true;
    if ((w.is("drop") || w.is("alter")) && first.is("alter"))
        return true;
    if (w.is("rollback") && prev.is("with"))
        return true; // ALTER DATABASE ... WITH ROLLBACK IMMEDIATE
    if (w.is("begin") && prev.is("end"))
        return false;
    if ((w.is("commit") || w.is("rollback") || w.is("begin")) && first.is("begin") && i == start + 1)
        return true;
    return false;
}

// Compile errors and severe errors end the batch on the server; other errors (constraint
// violations, a failed backup, a missing object in DROP...) end only their statement.
bool abortsBatch(const ServerMessage& m) {
    static const int compileErrors[] = {102, 105, 137, 156, 195, 207, 208, 2812, 245, 3617};
    return m.severity >= 20 ||
           std::find(std::begin(compileErrors), std::end(compileErrors), m.number) != std::end(compileErrors);
}

} // namespace

std::vector<Statement> splitStatements(const std::vector<SqlToken>& tokens) {
    std::vector<Statement> out;
    std::size_t start = 0;
    int depth = 0;
    const std::size_t end = tokens.size() - 1; // the End token
    auto close = [&](std::size_t at) {
        if (at > start)
            out.push_back(Statement{&tokens, start, at});
    };
    for (std::size_t i = 0; i < end; ++i) {
        const SqlToken& t = tokens[i];
        if (t.isOp("("))
            ++depth;
        else if (t.isOp(")"))
            depth = std::max(0, depth - 1);
        else if (depth == 0 && t.isOp(";")) {
            close(i);
            start = i + 1;
        } else if (depth == 0 && i > start && isStatementStart(t) && !continuesStatement(tokens, start, i)) {
            close(i);
            start = i;
        }
    }
    close(end);
    return out;
}

Session::Session(Catalog& catalog, const ServerConfig& config, int spid, Engine engine)
    : FCatalog(catalog), FConfig(config), FSpid(spid), FEngine(engine) {
    if (FEngine == Engine::Interpreter)
        openEngineConnection();
}

Session::~Session() {
    // The engine's statements and functions refer to the connection: they go first.
    FBatchRunner = nullptr;
    FEngineObject.reset();
    FDb.close();
    if (!FDatabase.isEmpty())
        FCatalog.leave(FDatabase, FSpid);
}

void Session::setEngine(std::shared_ptr<void> engine, BatchRunner runner) {
    FEngineObject = std::move(engine);
    FBatchRunner = std::move(runner);
}

void Session::openEngineConnection() {
    QString error;
    if (!FDb.open(QStringLiteral(":memory:"), &error))
        throw SqlError(945, 14, QStringLiteral("The session's connection cannot be opened: %1").arg(error));
    prepareConnection();
}

QString Session::attach(const DatabaseInfo& info) {
    const QString key = info.name.toLower();
    if (FAttached.contains(key))
        return FAttached.value(key);
    const QString alias = QStringLiteral("db_%1").arg(info.id);
    // A database renamed since it was attached keeps its alias (the id does not change).
    for (auto it = FAttached.begin(); it != FAttached.end(); ++it)
        if (it.value() == alias) {
            FAttached.erase(it);
            FAttached.insert(key, alias);
            return alias;
        }
    QString error;
    if (!FDb.exec(
            QStringLiteral("ATTACH DATABASE %1 AS %2").arg(quoteString(info.dataPath), quoteName(alias)),
            &error)) {
        if (sqlite3_get_autocommit(FDb.get()) == 0)
            throw err::notSupported(
                QStringLiteral("the first use of database '%1' inside a transaction").arg(info.name));
        throw SqlError(
            945, 14,
            QStringLiteral("Database '%1' cannot be opened due to inaccessible files or insufficient "
                           "memory or disk space.  See the SQL Server errorlog for details.")
                .arg(info.name));
    }
    FAttached.insert(key, alias);
    return alias;
}

void Session::prepareConnection() {
    if (FEngine == Engine::Legacy)
        registerFunctions(*this);
    sqlite3_progress_handler(
        FDb.get(), 20000,
        [](void* p) -> int {
            auto* self = static_cast<Session*>(p);
            return self->FOut && self->FOut->cancelled() ? 1 : 0;
        },
        this);
}

void Session::useDatabase(const QString& name, BatchOutput* out) {
    const auto info = FCatalog.find(name);
    if (!info)
        throw err::databaseDoesNotExist(name);
    if (info->state == u"OFFLINE")
        throw SqlError(
            942, 14, QStringLiteral("Database '%1' cannot be opened because it is offline.").arg(info->name));
    if (info->state == u"RESTORING")
        throw SqlError(927, 14,
                       QStringLiteral("Database '%1' cannot be opened. It is in the middle of a restore.")
                           .arg(info->name));
    if (info->state == u"SUSPECT")
        throw SqlError(
            926, 14,
            QStringLiteral("Database '%1' cannot be opened. It has been marked SUSPECT by recovery. See "
                           "the SQL Server errorlog for more information.")
                .arg(info->name));
    if (info->userAccess == u"SINGLE_USER" && FCatalog.sessionsIn(info->name) > 0 &&
        FDatabase.compare(info->name, Qt::CaseInsensitive) != 0)
        throw SqlError(924, 14,
                       QStringLiteral("Database '%1' is already open and can only have one user at a time.")
                           .arg(info->name));
    const QString old = FDatabase;
    if (FEngine == Engine::Interpreter) {
        attach(*info);
        if (!old.isEmpty())
            FCatalog.leave(old, FSpid);
        FCatalog.enter(info->name, FSpid);
        FDatabase = info->name;
        if (out)
            out->databaseChanged(FDatabase, old);
        return;
    }
    SqliteHandle next;
    QString error;
    if (!next.open(info->dataPath, &error))
        throw SqlError(
            945, 14,
            QStringLiteral("Database '%1' cannot be opened due to inaccessible files or insufficient "
                           "memory or disk space.  See the SQL Server errorlog for details.")
                .arg(info->name));
    FAttached.clear();
    FDb.close();
    FDb.swap(next);
    if (!old.isEmpty())
        FCatalog.leave(old, FSpid);
    FCatalog.enter(info->name, FSpid);
    FDatabase = info->name;
    prepareConnection();
    if (out)
        out->databaseChanged(FDatabase, old);
}

QString Session::schemaFor(const QString& database) {
    if (FEngine == Engine::Interpreter) {
        const QString name = database.isEmpty() ? FDatabase : database;
        const QString key = name.toLower();
        if (FAttached.contains(key))
            return FAttached.value(key);
        const auto info = FCatalog.find(name);
        if (!info)
            throw err::databaseDoesNotExist(name);
        if (info->state != u"ONLINE" && info->state != u"EMERGENCY" &&
            name.compare(FDatabase, Qt::CaseInsensitive) != 0)
            throw SqlError(942, 14,
                           QStringLiteral("Database '%1' cannot be opened because it is %2.")
                               .arg(info->name, info->state.toLower()));
        return attach(*info);
    }
    if (database.isEmpty() || database.compare(FDatabase, Qt::CaseInsensitive) == 0)
        return QStringLiteral("main");
    const QString key = database.toLower();
    if (FAttached.contains(key))
        return FAttached.value(key);
    const auto info = FCatalog.find(database);
    if (!info)
        throw err::databaseDoesNotExist(database);
    if (info->state != u"ONLINE" && info->state != u"EMERGENCY")
        throw SqlError(942, 14,
                       QStringLiteral("Database '%1' cannot be opened because it is %2.")
                           .arg(info->name, info->state.toLower()));
    const QString alias = QStringLiteral("db_%1").arg(info->id);
    QString error;
    if (!FDb.exec(
            QStringLiteral("ATTACH DATABASE %1 AS %2").arg(quoteString(info->dataPath), quoteName(alias)),
            &error))
        throw SqlError(945, 14, QStringLiteral("Database '%1' cannot be opened: %2").arg(info->name, error));
    FAttached.insert(key, alias);
    return alias;
}

void Session::detachAll() {
    const QString current = FDatabase.toLower();
    for (auto it = FAttached.begin(); it != FAttached.end();) {
        if (FEngine == Engine::Interpreter && it.key() == current) {
            ++it;
            continue;
        }
        // A database in use by an open transaction stays (SQLite refuses); the next call retries.
        if (FDb.exec(QStringLiteral("DETACH DATABASE %1").arg(quoteName(it.value())), nullptr) ||
            FEngine == Engine::Legacy)
            it = FAttached.erase(it);
        else
            ++it;
    }
}

void Session::closeCurrent() {
    if (FEngine == Engine::Interpreter) {
        const QString key = FDatabase.toLower();
        if (FAttached.contains(key) &&
            FDb.exec(QStringLiteral("DETACH DATABASE %1").arg(quoteName(FAttached.value(key))), nullptr))
            FAttached.remove(key);
        return;
    }
    FAttached.clear();
    FDb.close();
}

void Session::reopenCurrent() {
    if (FEngine == Engine::Interpreter) {
        if (FDatabase.isEmpty() || FAttached.contains(FDatabase.toLower()))
            return;
        const auto info = FCatalog.find(FDatabase);
        if (info) {
            attach(*info);
            return;
        }
        FCatalog.leave(FDatabase, FSpid);
        FDatabase.clear();
        useDatabase(QStringLiteral("master"), FOut);
        return;
    }
    if (FDb.get() || FDatabase.isEmpty())
        return;
    const auto info = FCatalog.find(FDatabase);
    QString error;
    if (info && FDb.open(info->dataPath, &error)) {
        prepareConnection();
        return;
    }
    // The database went away under this session: fall back to master as SQL Server does.
    FCatalog.leave(FDatabase, FSpid);
    FDatabase.clear();
    useDatabase(QStringLiteral("master"), FOut);
}

bool Session::isDateTimeColumn(const QString& column) {
    const QString key = column.toLower();
    const auto it = FDateColumns.constFind(key);
    if (it != FDateColumns.constEnd())
        return *it;
    bool found = false;
    QStringList schemas{QStringLiteral("main")};
    for (const QString& a : std::as_const(FAttached))
        schemas << a;
    for (const QString& schema : schemas) {
        SqliteStatement st(
            FDb.get(),
            QStringLiteral("SELECT 1 FROM %1.sqlite_master m, pragma_table_info(m.name, %2) p "
                           "WHERE m.type = 'table' AND lower(p.name) = ? AND "
                           "lower(p.type) IN ('datetime', 'smalldatetime', 'date', 'datetime2') LIMIT 1")
                .arg(quoteName(schema), quoteString(schema)));
        st.bind(1, key);
        if (st.step()) {
            found = true;
            break;
        }
    }
    FDateColumns.insert(key, found);
    return found;
}

QVariant Session::variable(const QString& name) const {
    return FVariables.value(name.toLower());
}

bool Session::hasVariable(const QString& name) const {
    return FVariables.contains(name.toLower());
}

void Session::setVariable(const QString& name, const QVariant& value) {
    FVariables.insert(name.toLower(), value);
}

bool Session::executeBatch(const QString& text, BatchOutput& out,
                           const QHash<QString, QVariant>& parameters) {
    if (FBatchRunner)
        return FBatchRunner(text, out, parameters);
    FOut = &out;
    FDateColumns.clear();
    FVariables.clear(); // variables live for one batch
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        setVariable(it.key(), it.value());
    bool ok = true;
    reopenCurrent();
    const LexResult lex = lexSql(text);
    if (!lex.error.isEmpty()) {
        ServerMessage m{105, 1, 15, lex.error, QString(), lex.errorLine};
        out.message(m);
        out.message(ServerMessage{102, 1, 15,
                                  QStringLiteral("Incorrect syntax near '%1'.").arg(text.right(20).trimmed()),
                                  QString(), lex.errorLine});
        out.statementDone(done::Error, curcmd::Other, 0);
        FOut = nullptr;
        return false;
    }
    const std::vector<Statement> statements = splitStatements(lex.tokens);
    for (const Statement& s : statements) {
        if (out.cancelled())
            break;
        try {
            try {
                runStatement(s);
            } catch (const std::exception& e) {
                if (dynamic_cast<const SqlError*>(&e))
                    throw;
                // A fault of the stand-in itself still reaches the client as a statement error.
                throw SqlError(50000, 16,
                               QStringLiteral("Internal error: %1").arg(QString::fromUtf8(e.what())));
            }
        } catch (SqlError& e) {
            ServerMessage m = e.message();
            if (m.line <= 1)
                m.line = s.at(0).line;
            if (out.cancelled())
                break;
            out.message(m);
            out.statementDone(done::Error, curcmd::Other, 0);
            ok = false;
            if (abortsBatch(m))
                break;
        }
        detachAll();
    }
    FOut = nullptr;
    return ok;
}

void Session::runStatement(const Statement& s) {
    const SqlToken& first = s.at(0);
    if (first.is("use")) {
        if (s.size() < 2)
            throw err::syntaxNear(first.text);
        useDatabase(s.at(1).text, FOut);
        FOut->message(ServerMessage{5701, 1, 0,
                                    QStringLiteral("Changed database context to '%1'.").arg(FDatabase),
                                    QString(), first.line});
        FOut->statementDone(0, curcmd::Other, 0);
    } else if (first.is("set"))
        runSet(s);
    else if (first.is("declare"))
        runDeclare(s);
    else if (first.is("print"))
        runPrint(s);
    else if (first.is("waitfor"))
        runWaitFor(s);
    else if (first.is("raiserror"))
        runRaisError(s);
    else if (first.is("exec") || first.is("execute") ||
             (s.begin == 0 && first.kind == SqlToken::Word &&
              first.text.startsWith(u"sp_", Qt::CaseInsensitive)))
        runExec(*this, s); // a procedure name alone is an EXEC when it opens the batch
    else if (runAdminStatement(*this, s) || runDdlStatement(*this, s))
        return;
    else if (first.is("select") || first.is("insert") || first.is("update") || first.is("delete") ||
             first.is("with") || first.is("begin") || first.is("commit") || first.is("rollback") ||
             first.is("checkpoint"))
        runQuery(*this, s);
    else
        throw err::syntaxNear(first.text);
}

void Session::runSet(const Statement& s) {
    if (s.size() >= 3 && s.at(1).kind == SqlToken::Variable && s.at(2).isOp("=")) {
        if (!hasVariable(s.at(1).text))
            throw err::mustDeclareVariable(s.at(1).text);
        setVariable(s.at(1).text, evaluate(*this, s, 3, s.size()));
        FOut->statementDone(0, curcmd::Other, 0);
        return;
    }
    if (s.size() >= 3 && s.at(1).is("nocount"))
        FNoCount = s.at(2).is("on");
    // Other SET options (ANSI_*, QUOTED_IDENTIFIER, TEXTSIZE, DATEFORMAT...) are accepted as is.
    FOut->statementDone(0, curcmd::Other, 0);
}

void Session::runDeclare(const Statement& s) {
    // DECLARE @a int [= expr] [, @b nvarchar(10) [= expr]]
    std::size_t i = 1;
    while (i < s.size()) {
        if (s.at(i).kind != SqlToken::Variable)
            throw err::syntaxNear(s.at(i).text);
        const QString name = s.at(i).text;
        std::size_t j = i + 1;
        int depth = 0;
        std::size_t eq = 0;
        for (; j < s.size(); ++j) {
            if (s.at(j).isOp("("))
                ++depth;
            else if (s.at(j).isOp(")"))
                --depth;
            else if (depth == 0 && s.at(j).isOp("=") && !eq)
                eq = j;
            else if (depth == 0 && s.at(j).isOp(","))
                break;
        }
        setVariable(name, eq ? evaluate(*this, s, eq + 1, j) : QVariant());
        i = j + 1;
    }
    FOut->statementDone(0, curcmd::Other, 0);
}

void Session::runPrint(const Statement& s) {
    const QVariant v = evaluate(*this, s, 1, s.size());
    FOut->message(ServerMessage{0, 1, 0, v.toString(), QString(), s.at(0).line});
    FOut->statementDone(0, curcmd::Other, 0);
}

void Session::runWaitFor(const Statement& s) {
    // WAITFOR DELAY 'hh:mm:ss[.mmm]'; ends early when the client cancels.
    if (s.size() < 3 || !s.at(1).is("delay"))
        throw err::syntaxNear(s.size() > 1 ? s.at(1).text : s.at(0).text);
    const QVariant v = evaluate(*this, s, 2, s.size());
    QTime t = QTime::fromString(v.toString(), QStringLiteral("H:mm:ss.zzz"));
    if (!t.isValid())
        t = QTime::fromString(v.toString(), QStringLiteral("H:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(v.toString(), QStringLiteral("H:mm"));
    if (!t.isValid())
        throw SqlError(
            148, 15,
            QStringLiteral("Incorrect time syntax in time string '%1' used with WAITFOR.").arg(v.toString()));
    const qint64 ms = t.msecsSinceStartOfDay();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (FOut->cancelled())
            return;
        QThread::msleep(std::min<qint64>(20, ms - timer.elapsed() + 1));
    }
    FOut->statementDone(0, curcmd::Other, 0);
}

void Session::runRaisError(const Statement& s) {
    // RAISERROR('text', severity, state)
    std::size_t i = 1;
    if (i < s.size() && s.at(i).isOp("("))
        ++i;
    const QString text = s.size() > i ? s.at(i).text : QString();
    const int severity = s.size() > i + 2 ? s.at(i + 2).text.toInt() : 16;
    const int state = s.size() > i + 4 ? s.at(i + 4).text.toInt() : 1;
    ServerMessage m{50000, state, severity, text, QString(), s.at(0).line};
    if (severity > 10)
        throw SqlError(m);
    FOut->message(m);
    FOut->statementDone(0, curcmd::Other, 0);
}

} // namespace sqlstandin

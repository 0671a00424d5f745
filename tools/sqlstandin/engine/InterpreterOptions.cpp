// SET options into the session's state, and the administrative statements the parser keeps as
// tokens (BACKUP, RESTORE, DBCC, CREATE/ALTER/DROP DATABASE, ALTER AUTHORIZATION, CHECKPOINT,
// UPDATE STATISTICS, KILL) run by the administrative modules.
#include "engine/InterpreterImpl.h"

#include "Statements.h"
#include "engine/DateTimeText.h"
#include "engine/KillStatement.h"
#include "engine/QueryEngine.h"
#include "engine/Schema.h"
#include "engine/SecurityStatements.h"

namespace sqlstandin {

namespace {

// Options the engine behaves by only with one value (or either, when `value` is null): the other
// value is refused rather than ignored.
struct FixedOption {
    const char* name;
    const char* value; // "on", "off" or nullptr for either
};

constexpr FixedOption FixedOptions[] = {
    {"ansi_warnings", "on"},
    {"ansi_padding", "on"},
    {"ansi_null_dflt_on", "on"},
    {"ansi_null_dflt_off", "off"},
    {"arithabort", nullptr},
    {"arithignore", "off"},
    {"numeric_roundabort", "off"},
    {"cursor_close_on_commit", "off"},
    {"ansi_defaults", "on"},
    {"fmtonly", "off"},
    {"noexec", "off"},
    {"parseonly", "off"},
    {"showplan_all", "off"},
    {"showplan_text", "off"},
    {"showplan_xml", "off"},
    {"statistics io", "off"},
    {"statistics time", "off"},
    {"statistics profile", "off"},
    {"statistics xml", "off"},
    {"forceplan", "off"},
    {"remote_proc_transactions", "off"},
    {"deadlock_priority", nullptr},
    {"nocount", nullptr},
};

bool* booleanOption(SessionState& st, const QString& option) {
    if (option == u"nocount")
        return &st.noCount;
    if (option == u"xact_abort")
        return &st.xactAbort;
    if (option == u"implicit_transactions")
        return &st.implicitTransactions;
    if (option == u"ansi_nulls")
        return &st.ansiNulls;
    if (option == u"quoted_identifier")
        return &st.quotedIdentifier;
    if (option == u"concat_null_yields_null")
        return &st.concatNullYieldsNull;
    return nullptr;
}

bool sameTable(const SessionState& st, const TableInfo& t) {
    return st.identityInsert.table.compare(t.name, Qt::CaseInsensitive) == 0 &&
           st.identityInsert.schema.compare(t.schema, Qt::CaseInsensitive) == 0 &&
           st.identityInsert.database.compare(t.database, Qt::CaseInsensitive) == 0;
}

// The statement's name in 226 ("BACKUP DATABASE statement not allowed within multi-statement
// transaction.").
QString transactionlessName(const ast::RawStmt& s) {
    if (s.keyword == u"backup" || s.keyword == u"restore")
        return s.keyword.toUpper() + (s.tokens.size() > 1 && s.tokens[1].is("log")
                                          ? QStringLiteral(" LOG")
                                          : QStringLiteral(" DATABASE"));
    if (s.keyword.endsWith(QLatin1String("database")))
        return s.keyword.toUpper();
    return {};
}

} // namespace

void Interpreter::Impl::setOption(const ast::SetOptionStmt& s) {
    SessionState& st = FSession.state();
    const QString value = s.value.toLower();
    auto number = [&]() -> qint64 {
        return s.valueExpr ? evaluateScalar(*this, *s.valueExpr).toInt() : value.toLongLong();
    };
    for (const QString& option : s.options) {
        if (option == u"identity_insert") {
            const auto table = findTable(*this, s.table);
            if (!table)
                throw SqlError(
                    1088, 16,
                    QStringLiteral("Cannot find the object \"%1\" because it does not exist or you do not "
                                   "have permissions.")
                        .arg(s.table.display()));
            if (!table->identity)
                throw SqlError(
                    8106, 16,
                    QStringLiteral("Table '%1' does not have the identity property. Cannot perform SET "
                                   "operation.")
                        .arg(s.table.display()));
            if (value == u"on") {
                if (!st.identityInsert.table.isEmpty() && !sameTable(st, *table))
                    throw SqlError(
                        8107, 16,
                        QStringLiteral("IDENTITY_INSERT is already ON for table '%1.%2.%3'. Cannot perform "
                                       "SET operation for table '%4'.")
                            .arg(st.identityInsert.database, st.identityInsert.schema,
                                 st.identityInsert.table, s.table.display()));
                st.identityInsert = {table->database, table->schema, table->name};
            } else if (sameTable(st, *table))
                st.identityInsert = {};
        } else if (bool* flag = booleanOption(st, option)) {
            if (value != u"on" && value != u"off")
                throw err::syntaxNear(s.value);
            *flag = value == u"on";
        } else if (option == u"dateformat") {
            static const QStringList orders{QStringLiteral("mdy"), QStringLiteral("dmy"),
                                            QStringLiteral("ymd"), QStringLiteral("ydm"),
                                            QStringLiteral("myd"), QStringLiteral("dym")};
            if (!orders.contains(value))
                throw SqlError(2741, 16,
                               QStringLiteral("SET DATEFORMAT date order '%1' is invalid.").arg(s.value));
            st.dateFormat = value;
            datetext::dateSettings().order = value;
        } else if (option == u"datefirst") {
            const qint64 n = number();
            if (n < 1 || n > 7)
                throw SqlError(2742, 16, QStringLiteral("SET DATEFIRST %1 is out of range.").arg(n));
            st.dateFirst = int(n);
            datetext::dateSettings().firstDay = st.dateFirst;
        } else if (option == u"textsize") {
            const qint64 n = number();
            st.textSize = n <= 0 ? 4096 : n; // 0 restores the default
        } else if (option == u"lock_timeout")
            st.lockTimeout = number();
        else if (option == u"rowcount")
            st.rowCountLimit = std::max<qint64>(0, number());
        else if (option == u"language") {
            // The languages whose month and day names are English: each sets its date order and
            // first day of the week, as sys.syslanguages gives them.
            QString name = s.value;
            if (name.startsWith(u'\'') || name.startsWith(u'['))
                name = name.mid(1, name.size() - 2);
            const QString key = name.toLower();
            if (key == u"us_english" || key == u"english")
                st.language = QStringLiteral("us_english"), st.dateFormat = QStringLiteral("mdy"),
                st.dateFirst = 7;
            else if (key == u"british" || key == u"british english")
                st.language = QStringLiteral("British"), st.dateFormat = QStringLiteral("dmy"),
                st.dateFirst = 1;
            else
                throw err::notSupported(QStringLiteral("the language '%1'").arg(name));
            datetext::dateSettings() = datetext::DateSettings{st.dateFormat, st.dateFirst};
            FOut->message(ServerMessage{5703, 1, 0,
                                        QStringLiteral("Changed language setting to %1.").arg(st.language),
                                        scope().procedure, s.line});
        } else if (option.startsWith(QLatin1String("transaction"))) {
            st.isolationLevel = value;
        } else {
            const auto fixed =
                std::find_if(std::begin(FixedOptions), std::end(FixedOptions),
                             [&](const FixedOption& f) { return option == QLatin1String(f.name); });
            if (fixed == std::end(FixedOptions) || (fixed->value && value != QLatin1String(fixed->value)))
                throw err::notSupported(QStringLiteral("SET %1 %2").arg(option.toUpper(), s.value.toUpper()));
        }
    }
    succeeded(0);
    statementDone();
}

void Interpreter::Impl::raw(const ast::RawStmt& s) {
    if (s.tokens.empty())
        throw err::syntaxNear(s.text);
    // The administrative modules read variables from the session's own store.
    for (const SqlToken& t : s.tokens)
        if (t.kind == SqlToken::Variable)
            if (const Variable* v = variable(t.text); v && !v->table)
                FSession.setVariable(t.text, toStorage(v->value));
    const QString name = transactionlessName(s);
    if (!name.isEmpty() && FTransactions.count() > 0)
        throw SqlError(
            226, 16,
            QStringLiteral("%1 statement not allowed within multi-statement transaction.").arg(name));
    if (FTransactions.count() == 0)
        FSession.detachAll(); // files these statements replace or remove must not be held open
    const Statement statement{&s.tokens, 0, s.tokens.size() - 1};
    if (security::runSecurityStatement(FSession, s.keyword, statement)) {
        succeeded(0);
        return;
    }
    if (runAdminStatement(FSession, statement)) {
        succeeded(0);
        return;
    }
    if (s.keyword == u"checkpoint" || s.keyword == u"update statistics") {
        // Every commit is already on disk and SQLite plans without SQL Server's statistics: neither
        // statement has anything left to do.
        succeeded(0);
        statementDone();
        return;
    }
    if (s.keyword == u"kill") {
        killSession(FSession, s.tokens);
        succeeded(0);
        statementDone();
        return;
    }
    if (s.keyword == u"alter authorization") {
        // ALTER AUTHORIZATION ON DATABASE::name TO login
        std::size_t i = 0;
        while (i < s.tokens.size() && !s.tokens[i].is("database"))
            ++i;
        while (i + 1 < s.tokens.size() &&
               (s.tokens[i].is("database") || s.tokens[i].isOp(":") || s.tokens[i].isOp("::")))
            ++i;
        const QString database = i < s.tokens.size() ? s.tokens[i].text : QString();
        while (i < s.tokens.size() && !s.tokens[i].is("to"))
            ++i;
        if (database.isEmpty() || i + 1 >= s.tokens.size() || s.tokens[i + 1].kind == SqlToken::End)
            throw err::notSupported(QStringLiteral("this form of ALTER AUTHORIZATION"));
        auto info = FSession.catalog().find(database);
        if (!info)
            throw err::databaseDoesNotExist(database);
        info->owner = s.tokens[i + 1].text;
        FSession.catalog().update(*info);
        succeeded(0);
        statementDone();
        return;
    }
    throw err::notSupported(s.keyword.toUpper());
}

} // namespace sqlstandin

// EXEC of the system procedures the tools call, and the stand-in's own procedures through which
// tests set a database's state and the error counts DBCC CHECKDB reports.
#include "AdminStatements.h"
#include "RpcRunner.h"
#include "SampleDatabase.h"
#include "StandinActions.h"
#include "StatementCursor.h"
#include "Statements.h"

namespace sqlstandin {

namespace {

struct Argument {
    QString name; // with @, or empty for a positional argument
    QVariant value;
};

// Positional or named (@name = value) argument, in the procedure's declared order.
QVariant arg(const std::vector<Argument>& args, int position, const char* name) {
    for (const Argument& a : args)
        if (a.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return a.value;
    int index = 0;
    for (const Argument& a : args) {
        if (!a.name.isEmpty())
            continue;
        if (index++ == position)
            return a.value;
    }
    return {};
}

QString requiredText(const std::vector<Argument>& args, int position, const char* name, const QString& proc) {
    const QVariant v = arg(args, position, name);
    if (v.isNull())
        throw SqlError(
            201, 16,
            QStringLiteral("Procedure or function '%1' expects parameter '%2', which was not supplied.")
                .arg(proc, QLatin1String(name)));
    return v.toString();
}

QString requiredArg(const std::vector<Argument>& args, int position, const char* name, const QString& proc) {
    return requiredText(args, position, name, proc);
}

} // namespace

void setDatabaseState(Session& s, const QString& database, const QString& requested) {
    auto db = s.catalog().find(database);
    if (!db)
        throw err::noSuchDatabaseSupplied(database);
    const QString state = requested.toUpper();
    static const QStringList states{QStringLiteral("ONLINE"),     QStringLiteral("RESTORING"),
                                    QStringLiteral("RECOVERING"), QStringLiteral("RECOVERY_PENDING"),
                                    QStringLiteral("SUSPECT"),    QStringLiteral("EMERGENCY"),
                                    QStringLiteral("OFFLINE")};
    if (!states.contains(state))
        throw SqlError(50000, 16, QStringLiteral("Unknown database state '%1'.").arg(state));
    db->state = state;
    s.catalog().update(*db);
}

void setCheckDbErrors(Session& s, const QString& database, int allocationErrors, int consistencyErrors) {
    auto db = s.catalog().find(database);
    if (!db)
        throw err::noSuchDatabaseSupplied(database);
    db->allocationErrors = std::max(0, allocationErrors);
    db->consistencyErrors = std::max(0, consistencyErrors);
    s.catalog().update(*db);
}

void createSample(Session& s, const QString& database, std::optional<qint64> rows) {
    SampleOptions options;
    options.name = database;
    if (rows)
        options.rows = *rows;
    if (s.catalog().find(options.name))
        throw SqlError(1801, 16,
                       QStringLiteral("Database '%1' already exists. Choose a different database name.")
                           .arg(options.name));
    QString error;
    std::lock_guard lock(s.catalog().fileMutex());
    if (!createSampleDatabase(s.catalog(), options, &error))
        throw SqlError(50000, 16, error);
}

void changeDatabaseOwner(Session& s, const QString& login) {
    auto db = s.catalog().find(s.database());
    if (!db)
        throw err::databaseDoesNotExist(s.database());
    db->owner = login;
    s.catalog().update(*db);
}

namespace {} // namespace

void runExec(Session& s, const Statement& st) {
    StatementCursor c(s, st);
    if (!c.accept("exec"))
        c.accept("execute");
    if (c.peek().kind == SqlToken::Variable && c.isOp("=", 1)) {
        c.skip();
        c.skip(); // EXEC @ret = proc: the return status is always 0
    }
    if (c.accept("(")) {
        // EXEC ('dynamic SQL')
        QString sql;
        do
            sql += c.value().toString();
        while (c.accept("+"));
        c.expect(")");
        s.executeBatch(sql, *s.output(), {});
        return;
    }
    QString proc = c.name();
    while (c.accept("."))
        proc = c.isOp(".") ? proc : c.name(); // master.dbo.sp_x, master..sp_x
    std::vector<Argument> args;
    while (!c.atEnd()) {
        Argument a;
        if (c.peek().kind == SqlToken::Variable && c.isOp("=", 1)) {
            a.name = c.peek().text;
            c.skip();
            c.skip();
        }
        a.value = c.value();
        c.accept("output");
        c.accept("out");
        args.push_back(a);
        if (!c.accept(","))
            break;
    }
    if (!c.atEnd())
        throw c.syntaxError();
    const QString p = proc.toLower();
    if (p == u"sp_detach_db")
        detachDatabase(s, requiredText(args, 0, "@dbname", proc));
    else if (p == u"sp_standin_set_state")
        setDatabaseState(s, requiredArg(args, 0, "@dbname", proc), requiredArg(args, 1, "@state", proc));
    else if (p == u"sp_standin_set_checkdb_errors")
        setCheckDbErrors(s, requiredArg(args, 0, "@dbname", proc), arg(args, 1, "@allocation_errors").toInt(),
                         arg(args, 2, "@consistency_errors").toInt());
    else if (p == u"sp_standin_create_sample") {
        const QVariant rows = arg(args, 1, "@rows");
        createSample(s, requiredArg(args, 0, "@dbname", proc),
                     rows.isNull() ? std::nullopt : std::optional<qint64>(rows.toLongLong()));
    } else if (p == u"sp_executesql") {
        const QString sql = requiredText(args, 0, "@stmt", proc);
        QHash<QString, QVariant> vars;
        const QStringList names = declaredParameterNames(arg(args, 1, "@params").toString());
        for (const QString& n : names)
            vars.insert(n, arg(args, 2 + int(names.indexOf(n)), n.toUtf8().constData()));
        BatchOutput* out = s.output();
        s.executeBatch(sql, *out, vars);
        return;
    } else if (p == u"sp_changedbowner")
        changeDatabaseOwner(s, requiredArg(args, 0, "@loginame", proc));
    else
        throw SqlError(2812, 16, QStringLiteral("Could not find stored procedure '%1'.").arg(proc));
    s.output()->statementDone(0, curcmd::Other, 0);
}

} // namespace sqlstandin

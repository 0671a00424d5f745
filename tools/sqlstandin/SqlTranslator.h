#pragma once
// Rewrites one T-SQL statement (SELECT, INSERT, UPDATE, DELETE) into SQLite's dialect: names
// ([x], db.dbo.t, db..t), N'' literals, TOP, "alias = expr" select items, string "+", CAST and
// CONVERT, the T-SQL function names, @@functions, OUTPUT INSERTED.x, and 'yyyymmdd' literals
// compared with datetime columns. Unknown things are passed on for SQLite to judge.
#include "SqlLexer.h"

#include <QStringList>
#include <functional>
#include <set>

namespace sqlstandin {

struct TranslateContext {
    // The SQLite schema under which a database's tables are reached ("main" for the current one);
    // throws SqlError when the database does not exist.
    std::function<QString(const QString& database)> schemaFor;
    // Whether a column of this name is a datetime column in the databases in use.
    std::function<bool(const QString& column)> isDateTimeColumn;
    // Filled with the catalog views the statement reads ("sys_databases", ...).
    std::set<QString> systemViews;
};

// Translates tokens [begin, end) and returns SQLite text.
QString translateSql(const std::vector<SqlToken>& tokens, std::size_t begin, std::size_t end,
                     TranslateContext& ctx);

// 'yyyymmdd', 'yyyy-mm-dd', with or without a time: the stored form "yyyy-MM-dd HH:mm:ss.zzz";
// empty when the text is not such a date.
QString normaliseDateLiteral(const QString& text);

// The text of tokens [begin, end) joined with single spaces (for messages and type names).
QString tokensText(const std::vector<SqlToken>& tokens, std::size_t begin, std::size_t end);

} // namespace sqlstandin

/*
 * Translates a range of T-SQL tokens into SQLite SQL text. Translator first turns each token into
 * a Node, folding dotted names into one quoted node, renaming function calls and system variables,
 * and mapping catalog views to temp tables that it records in the context; groupNodes then nests
 * the flat list by parentheses. translateSql moves INSERT ... OUTPUT to RETURNING and normalises
 * INSERT date literals on the whole statement. rewriteLevel then applies the remaining rewrites to
 * every parenthesised level, innermost first, and render joins the tree back into text. The passes
 * edit node vectors in place, and the order among them matters, as noted at each.
 */
#include "SqlTranslator.h"

#include "SqlError.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace sqlstandin {

namespace {

// A translated token or a parenthesised group of them.
struct Node {
    // Text emitted for this node: names arrive here already quoted, strings as quoted literals,
    // and rewritten expressions as whole SQL fragments.
    QString sql;
    SqlToken::Kind kind = SqlToken::Word;
    // Checks that need the bare name (date parts, table hints, moved aliases) read this rather
    // than sql, because sql may carry quotes.
    QString column; // last part of a name, for the datetime check
    bool isGroup = false;
    std::vector<Node> children; // group contents, without the parentheses

    // Matches only ungrouped Word nodes, case-insensitively, so a quoted name such as "select"
    // never counts as the keyword.
    bool word(const char* w) const {
        return !isGroup && kind == SqlToken::Word && sql.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    bool op(const char* o) const { return !isGroup && kind == SqlToken::Operator && sql == QLatin1String(o); }
};

// Keys are lower case because lookups lowercase the word first. The map applies only to words
// directly followed by "(", so LEFT JOIN keeps its keyword while LEFT(x, 2) becomes tsql_left. All
// four convert and cast spellings map to tsql_convert, which rewriteConvert later reshapes.
const QHash<QString, QString>& functionRenames() {
    static const QHash<QString, QString> map = {
        {QStringLiteral("isnull"), QStringLiteral("ifnull")},
        {QStringLiteral("len"), QStringLiteral("tsql_len")},
        {QStringLiteral("getdate"), QStringLiteral("tsql_getdate")},
        {QStringLiteral("getutcdate"), QStringLiteral("tsql_getutcdate")},
        {QStringLiteral("sysdatetime"), QStringLiteral("tsql_getdate")},
        {QStringLiteral("current_timestamp"), QStringLiteral("tsql_getdate")},
        {QStringLiteral("substring"), QStringLiteral("substr")},
        {QStringLiteral("charindex"), QStringLiteral("tsql_charindex")},
        {QStringLiteral("left"), QStringLiteral("tsql_left")},
        {QStringLiteral("right"), QStringLiteral("tsql_right")},
        {QStringLiteral("scope_identity"), QStringLiteral("last_insert_rowid")},
        {QStringLiteral("ident_current"), QStringLiteral("tsql_ident_current")},
        {QStringLiteral("newid"), QStringLiteral("tsql_newid")},
        {QStringLiteral("datalength"), QStringLiteral("tsql_datalength")},
        {QStringLiteral("year"), QStringLiteral("tsql_year")},
        {QStringLiteral("month"), QStringLiteral("tsql_month")},
        {QStringLiteral("day"), QStringLiteral("tsql_day")},
        {QStringLiteral("dateadd"), QStringLiteral("tsql_dateadd")},
        {QStringLiteral("datediff"), QStringLiteral("tsql_datediff")},
        {QStringLiteral("datepart"), QStringLiteral("tsql_datepart")},
        {QStringLiteral("object_id"), QStringLiteral("tsql_object_id")},
        {QStringLiteral("serverproperty"), QStringLiteral("tsql_serverproperty")},
        {QStringLiteral("databasepropertyex"), QStringLiteral("tsql_databasepropertyex")},
        {QStringLiteral("db_name"), QStringLiteral("tsql_db_name")},
        {QStringLiteral("db_id"), QStringLiteral("tsql_db_id")},
        {QStringLiteral("space"), QStringLiteral("tsql_space")},
        {QStringLiteral("replicate"), QStringLiteral("tsql_replicate")},
        {QStringLiteral("isnumeric"), QStringLiteral("tsql_isnumeric")},
        {QStringLiteral("count_big"), QStringLiteral("count")},
        {QStringLiteral("str"), QStringLiteral("tsql_str")},
        {QStringLiteral("suser_sname"), QStringLiteral("tsql_suser_sname")},
        {QStringLiteral("convert"), QStringLiteral("tsql_convert")},
        {QStringLiteral("try_convert"), QStringLiteral("tsql_convert")},
        {QStringLiteral("cast"), QStringLiteral("tsql_convert")},
        {QStringLiteral("try_cast"), QStringLiteral("tsql_convert")},
    };
    return map;
}

// Each value is the SQL expression emitted in place of the variable, for example @@identity
// becomes last_insert_rowid(). Unlisted @@ names are handled by simple.
const QHash<QString, QString>& systemVariables() {
    static const QHash<QString, QString> map = {
        {QStringLiteral("@@identity"), QStringLiteral("last_insert_rowid()")},
        {QStringLiteral("@@rowcount"), QStringLiteral("tsql_rowcount()")},
        {QStringLiteral("@@version"), QStringLiteral("tsql_version()")},
        {QStringLiteral("@@servername"), QStringLiteral("tsql_servername()")},
        {QStringLiteral("@@spid"), QStringLiteral("tsql_spid()")},
        {QStringLiteral("@@error"), QStringLiteral("0")},
        {QStringLiteral("@@trancount"), QStringLiteral("0")},
        {QStringLiteral("@@language"), QStringLiteral("'us_english'")},
    };
    return map;
}

// Catalog views reachable with one, two or three-part names.
QString systemView(const QString& schema, const QString& name) {
    // Returns the name used under the temp schema, or an empty string for an ordinary table. For
    // example, sys.tables gives sys_tables, while sysobjects with no schema or with dbo keeps its
    // own name.
    const QString s = schema.toLower();
    const QString n = name.toLower();
    if (s == u"sys" && (n == u"databases" || n == u"master_files" || n == u"tables" || n == u"objects" ||
                        n == u"columns" || n == u"triggers" || n == u"sysprocesses"))
        return QStringLiteral("sys_") + n;
    if ((s.isEmpty() || s == u"dbo") && (n == u"sysdatabases" || n == u"sysaltfiles" || n == u"sysobjects"))
        return n;
    return {};
}

// Words that stay keywords; every other bare word is a name and is quoted for SQLite, whose own
// keywords (ACTION, NOTHING, KEY, ...) would otherwise break ordinary column names.
bool isKeyword(const QString& word) {
    // Built once on first use; the lookup lowercases its argument, so keyword case does not
    // matter.
    static const QSet<QString> words = [] {
        QSet<QString> w;
        for (const char* k : {"select",
                              "from",
                              "where",
                              "and",
                              "or",
                              "not",
                              "null",
                              "is",
                              "in",
                              "like",
                              "between",
                              "exists",
                              "case",
                              "when",
                              "then",
                              "else",
                              "end",
                              "as",
                              "on",
                              "join",
                              "inner",
                              "left",
                              "right",
                              "outer",
                              "cross",
                              "full",
                              "group",
                              "order",
                              "by",
                              "having",
                              "asc",
                              "desc",
                              "distinct",
                              "all",
                              "union",
                              "except",
                              "intersect",
                              "insert",
                              "into",
                              "values",
                              "update",
                              "set",
                              "delete",
                              "top",
                              "limit",
                              "offset",
                              "default",
                              "with",
                              "returning",
                              "escape",
                              "collate",
                              "nocase",
                              "percent",
                              "ties",
                              "over",
                              "partition",
                              "current_timestamp",
                              "primary",
                              "key",
                              "unique",
                              "check",
                              "foreign",
                              "references",
                              "constraint",
                              "create",
                              "table",
                              "index",
                              "view",
                              "trigger",
                              "drop",
                              "alter",
                              "add",
                              "column",
                              "if",
                              "begin",
                              "commit",
                              "rollback",
                              "transaction",
                              "tran",
                              "output",
                              "any",
                              "some",
                              "cascade",
                              "no",
                              "action",
                              "restrict",
                              "identity",
                              "clustered",
                              "nonclustered",
                              "integer",
                              "text",
                              "real",
                              "numeric",
                              "blob",
                              "for",
                              "each",
                              "row",
                              "after",
                              "before",
                              "instead",
                              "of",
                              "temp",
                              "temporary",
                              "autoincrement",
                              "rowid",
                              "glob",
                              "regexp",
                              "match",
                              "cast",
                              "rows",
                              "range",
                              "unbounded",
                              "preceding",
                              "following",
                              "current",
                              "nulls",
                              "first",
                              "last",
                              "fetch",
                              "next",
                              "only",
                              "apply",
                              "option",
                              "nolock",
                              "holdlock",
                              "readuncommitted",
                              "noexpand",
                              "recompile"})
            w.insert(QString::fromLatin1(k));
        return w;
    }();
    return words.contains(word.toLower());
}

// Holds the token vector by reference, so the vector must outlive the Translator; nameChain also
// records every system view it maps in the context.
class Translator {
public:
    Translator(const std::vector<SqlToken>& t, TranslateContext& ctx) : FT(t), FCtx(ctx) {}

    // Walks tokens [begin, end) and returns one Node per token, except that a dotted name chain
    // collapses into a single node. No parentheses are matched here.
    std::vector<Node> flatPass(std::size_t begin, std::size_t end) {
        std::vector<Node> out;
        std::size_t i = begin;
        while (i < end) {
            const SqlToken& t = FT[i];
            // Names go to nameChain unless they are a bare word just before "(", which is a
            // function call; simple handles that case so the call can be renamed. A quoted name
            // before "(" still goes to nameChain.
            if (t.isName() &&
                !(t.kind == SqlToken::Word && i + 1 < end && FT[i + 1].isOp("(") && !isNamePart(i, end)))
                i = nameChain(i, end, out);
            else {
                out.push_back(simple(i, end));
                ++i;
            }
        }
        return out;
    }

private:
    // A word followed by "." starts a multi-part name even before "(" (never: kept simple).
    bool isNamePart(std::size_t, std::size_t) const { return false; }

    // Translates one token on its own; the caller advances by exactly one token afterwards.
    Node simple(std::size_t i, std::size_t end) {
        const SqlToken& t = FT[i];
        Node n;
        n.kind = t.kind;
        switch (t.kind) {
        case SqlToken::String:
            n.sql = quoteString(t.text);
            n.column = t.text; // raw text for the date check
            break;
        case SqlToken::Variable: {
            const QString lower = t.text.toLower();
            // An unknown @@ variable becomes NULL. Both outcomes are marked Number, so later
            // checks that look for names (kind Word or QuotedName) skip them.
            if (lower.startsWith(u"@@")) {
                const auto it = systemVariables().find(lower);
                n.sql = it != systemVariables().end() ? *it : QStringLiteral("NULL");
                n.kind = SqlToken::Number;
            } else
                n.sql = t.text;
            break;
        }
        case SqlToken::Word: {
            // Only a call is renamed, so a column called len or year stays a plain word.
            const bool call = i + 1 < end && FT[i + 1].isOp("(");
            const auto it = functionRenames().find(t.text.toLower());
            n.sql = call && it != functionRenames().end() ? *it : t.text;
            break;
        }
        case SqlToken::Operator:
            // SQLite has no !< or !>, so they become their equivalents >= and <=.
            n.sql = t.text == u"!<" ? QStringLiteral(">=") : t.text == u"!>" ? QStringLiteral("<=") : t.text;
            break;
        default:
            n.sql = t.text;
        }
        return n;
    }

    // Collects parts joined by "." and returns the index of the first token after the chain.
    // Example: db..sysobjects gives parts db, empty, sysobjects, and t.* gives t, *.
    std::size_t nameChain(std::size_t i, std::size_t end, std::vector<Node>& out) {
        QStringList parts;
        bool quoted = FT[i].kind == SqlToken::QuotedName;
        parts << FT[i].text;
        std::size_t j = i + 1;
        while (j < end && FT[j].isOp(".")) {
            if (j + 1 < end && FT[j + 1].isName()) {
                parts << FT[j + 1].text;
                j += 2;
            } else if (j + 1 < end && FT[j + 1].isOp(".")) {
                // Two dots in a row record an empty part, as in db..table, so that later positions
                // still line up with database.schema.table.
                parts << QString();
                j += 1;
            } else if (j + 1 < end && FT[j + 1].isOp("*")) {
                // A "*" ends the chain, because nothing can follow t.* as part of a name.
                parts << QStringLiteral("*");
                j += 2;
                break;
            } else
                break;
        }
        Node n;
        n.kind = SqlToken::QuotedName;
        // The last part is kept unquoted so the datetime and alias checks can use the bare column
        // name.
        n.column = parts.last();
        auto q = [](const QString& p) { return p == u"*" ? p : quoteName(p); };
        // A single unquoted catalog name maps to its temp view. A quoted name or a non-keyword
        // becomes a quoted name, so SQLite keywords used as column names still work. A listed
        // keyword stays bare and reverts to kind Word so the rewrite passes can recognise it.
        if (parts.size() == 1) {
            const QString view = systemView(QString(), parts[0]);
            if (!view.isEmpty() && !quoted) {
                FCtx.systemViews.insert(view);
                n.sql = QStringLiteral("temp.") + quoteName(view);
            } else if (quoted || !isKeyword(parts[0]))
                n.sql = quoteName(parts[0]);
            else {
                n.sql = parts[0];
                n.kind = SqlToken::Word;
            }
        } else if (parts.size() == 2) {
            // For two parts, a catalog view wins, a dbo schema is dropped because the table then
            // resolves in SQLite's default schema, and any other prefix is kept and quoted.
            const QString view = systemView(parts[0], parts[1]);
            if (!view.isEmpty()) {
                FCtx.systemViews.insert(view);
                n.sql = QStringLiteral("temp.") + quoteName(view);
            } else if (parts[0].compare(u"dbo", Qt::CaseInsensitive) == 0)
                n.sql = quoteName(parts[1]);
            else
                n.sql = quoteName(parts[0]) + u'.' + q(parts[1]);
        } else {
            // database.schema.table[.column]
            const QString view = systemView(parts[1], parts[2]);
            QString table;
            if (!view.isEmpty()) {
                FCtx.systemViews.insert(view);
                table = QStringLiteral("temp.") + quoteName(view);
            } else {
                // The database part is mapped to an SQLite schema by the context, or to main when
                // no mapper is set. The schema part only serves the view check. Example:
                // db.dbo.t.c becomes "<schema>"."t"."c".
                const QString schema = FCtx.schemaFor ? FCtx.schemaFor(parts[0]) : QStringLiteral("main");
                table = quoteName(schema) + u'.' + quoteName(parts[2]);
            }
            n.sql = table;
            for (qsizetype k = 3; k < parts.size(); ++k)
                n.sql += u'.' + q(parts[k]);
        }
        out.push_back(n);
        return j;
    }

    const std::vector<SqlToken>& FT;
    TranslateContext& FCtx;
};

// Builds the group tree from the flat list; unbalanced parentheses are left for SQLite to report.
std::vector<Node> groupNodes(const std::vector<Node>& flat, std::size_t& i, bool nested) {
    // The index i is shared across recursive calls: each "(" recurses and returns just after its
    // matching ")", leaving the outer loop to continue from there.
    std::vector<Node> out;
    while (i < flat.size()) {
        const Node& n = flat[i];
        if (n.op("(")) {
            ++i;
            Node g;
            g.isGroup = true;
            g.children = groupNodes(flat, i, true);
            out.push_back(std::move(g));
            continue;
        }
        // A ")" at the top level with no open group stays as an ordinary node instead of ending
        // the list.
        if (n.op(")") && nested) {
            ++i;
            return out;
        }
        out.push_back(n);
        ++i;
    }
    return out;
}

QString render(const std::vector<Node>& nodes);

QString renderNode(const Node& n) {
    // Groups hold their contents without brackets, so the brackets are added back here.
    return n.isGroup ? u'(' + render(n.children) + u')' : n.sql;
}

QString render(const std::vector<Node>& nodes) {
    QString s;
    for (const Node& n : nodes) {
        // A space goes between nodes except before "." or "," and after a trailing ".", so a , b
        // renders as "a, b" and "t" . "c" as "t"."c".
        if (!s.isEmpty() && !n.op(".") && !s.endsWith(u'.') && !n.op(","))
            s += u' ';
        s += renderNode(n);
    }
    return s;
}

// Builds an ungrouped node from SQL text produced by the rewrites; column stays empty, so such
// nodes never count as date literals or supply bare names.
Node raw(const QString& sql, SqlToken::Kind kind = SqlToken::Word) {
    Node n;
    n.sql = sql;
    n.kind = kind;
    return n;
}

bool isComparison(const Node& n) {
    return n.op("=") || n.op("<") || n.op(">") || n.op("<=") || n.op(">=") || n.op("<>") || n.op("!=");
}

// Words that end a select list; rewriteSelectAliases uses them to find where the last item stops.
bool isClauseEnd(const Node& n) {
    static const char* const words[] = {"from",  "where",  "group",     "order",  "having", "into",
                                        "union", "except", "intersect", "option", "for"};
    for (const char* w : words)
        if (n.word(w))
            return true;
    return false;
}

// Words that end an additive expression on either side.
bool isExpressionBoundary(const Node& n) {
    // Groups never split an expression, so f(x) + 1 stays one segment. Only Word nodes from the
    // list and the separator and comparison operators count; quoted names never do.
    if (n.isGroup)
        return false;
    if (n.op(",") || n.op(";") || isComparison(n))
        return true;
    if (n.kind != SqlToken::Word)
        return false;
    static const char* const words[] = {
        "select", "from",   "where",     "and",    "or",       "not",    "on",      "when",  "then",
        "else",   "end",    "case",      "as",     "set",      "values", "between", "like",  "in",
        "is",     "join",   "inner",     "left",   "right",    "outer",  "cross",   "order", "group",
        "by",     "having", "returning", "limit",  "distinct", "top",    "union",   "all",   "into",
        "update", "delete", "insert",    "exists", "asc",      "desc",   "escape",  "output"};
    for (const char* w : words)
        if (n.word(w))
            return true;
    return false;
}

// For each tsql_convert call at this level, rewrites the argument group so that the target type
// comes first as a string literal, matching CONVERT's order. The arguments were already rewritten
// by the recursion in rewriteLevel, so CAST(a + b AS int) arrives as tsql_add(a, b) AS "int" and
// becomes tsql_convert('int', tsql_add(a, b)).
void rewriteConvert(std::vector<Node>& nodes) {
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        if (nodes[i].isGroup || nodes[i].sql != u"tsql_convert" || !nodes[i + 1].isGroup)
            continue;
        const bool isCast = false;
        std::vector<Node>& args = nodes[i + 1].children;
        // CAST(expr AS type): the type follows the last AS at this level.
        std::size_t asPos = args.size();
        for (std::size_t k = 0; k < args.size(); ++k)
            if (args[k].word("as"))
                asPos = k;
        std::vector<Node> rebuilt;
        if (asPos < args.size()) {
            QString type;
            // Type parts are concatenated with no separator, so varchar followed by the group (10)
            // gives varchar(10).
            for (std::size_t k = asPos + 1; k < args.size(); ++k)
                type += renderNode(args[k]);
            // Double quotes are stripped because a type word that is not a listed keyword, such as
            // int, was quoted as a name in the flat pass.
            rebuilt.push_back(raw(quoteString(type.toLower().remove(u'"')), SqlToken::String));
            rebuilt.push_back(raw(QStringLiteral(","), SqlToken::Operator));
            // The expression is everything before AS; AS and the type nodes themselves are
            // dropped.
            rebuilt.insert(rebuilt.end(), args.begin(), args.begin() + qsizetype(asPos));
        } else {
            // CONVERT(type, expr [, style])
            std::size_t comma = 0;
            // The type is everything before the first comma. The comma and the remaining arguments
            // are kept, so CONVERT(varchar(20), d, 120) becomes tsql_convert('varchar(20)', d,
            // 120).
            while (comma < args.size() && !args[comma].op(","))
                ++comma;
            QString type;
            for (std::size_t k = 0; k < comma; ++k)
                type += renderNode(args[k]);
            rebuilt.push_back(raw(quoteString(type.toLower().remove(u'"')), SqlToken::String));
            rebuilt.insert(rebuilt.end(), args.begin() + qsizetype(comma), args.end());
        }
        Q_UNUSED(isCast);
        args = std::move(rebuilt);
    }
}

// DATEADD(day, ...) and friends take their first argument as a date-part name.
void quoteDateParts(std::vector<Node>& nodes) {
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const QString& f = nodes[i].sql;
        if (nodes[i].isGroup || !nodes[i + 1].isGroup ||
            !(f == u"tsql_dateadd" || f == u"tsql_datediff" || f == u"tsql_datepart"))
            continue;
        auto& args = nodes[i + 1].children;
        // Only a bare or quoted name in the first slot is turned into a string, using its unquoted
        // text, so DATEADD(day, 1, d) passes 'day'. A literal or an expression there is left
        // unchanged.
        if (!args.empty() && (args[0].kind == SqlToken::Word || args[0].kind == SqlToken::QuotedName))
            args[0] =
                raw(quoteString(args[0].column.isEmpty() ? args[0].sql : args[0].column), SqlToken::String);
    }
}

// Handles the first TOP at this level. TOP inside a subquery is reached separately through the
// recursion, so its LIMIT lands at the end of that subquery's group.
void rewriteTop(std::vector<Node>& nodes) {
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        if (!nodes[i].word("top"))
            continue;
        // The limit is whatever single node follows, so TOP 5 gives 5 and TOP (@n) gives (@n).
        QString limit = renderNode(nodes[i + 1]);
        std::size_t len = 2;
        if (i + 2 < nodes.size() && nodes[i + 2].word("percent"))
            return; // left for SQLite to reject
        // WITH TIES is removed along with TOP, because it has no SQLite form; the row limit alone
        // remains.
        if (i + 3 < nodes.size() && nodes[i + 2].word("with") && nodes[i + 3].word("ties"))
            len += 2;
        nodes.erase(nodes.begin() + qsizetype(i), nodes.begin() + qsizetype(i + len));
        // The limit goes at the end of this level (a subquery's parentheses or the statement).
        std::size_t endPos = nodes.size();
        for (std::size_t k = i; k < nodes.size(); ++k)
            if (nodes[k].word("union") || nodes[k].word("except") || nodes[k].word("intersect")) {
                endPos = k;
                break;
            }
        // Example: SELECT TOP 5 a FROM t ORDER BY a UNION ... becomes SELECT a FROM t ORDER BY a
        // LIMIT 5 UNION ..., with LIMIT placed before the first set operator, or at the end when
        // there is none.
        nodes.insert(nodes.begin() + qsizetype(endPos), {raw(QStringLiteral("LIMIT")), raw(limit)});
        return;
    }
}

// "alias = expr" in a select list becomes "expr AS alias"; "@v = expr" stays for the caller.
void rewriteSelectAliases(std::vector<Node>& nodes) {
    // Splits each SELECT list into comma-separated items [itemStart, k) and adjusts k by the
    // number of nodes inserted or removed, so the scan continues correctly.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].word("select"))
            continue;
        std::size_t k = i + 1;
        while (k < nodes.size() && (nodes[k].word("distinct") || nodes[k].word("all")))
            ++k;
        std::size_t itemStart = k;
        for (; k <= nodes.size(); ++k) {
            // LIMIT also ends the list, because rewriteTop runs first and may leave SELECT TOP 1 x
            // with no FROM as SELECT x LIMIT 1.
            const bool atEnd = k == nodes.size() || isClauseEnd(nodes[k]) || nodes[k].word("limit");
            if (!atEnd && !nodes[k].op(","))
                continue;
            // An expression without an alias has no column name on SQL Server.
            const std::size_t len = k - itemStart;
            // A lone name, word or * needs no alias, because it already yields a column name.
            const bool plainColumn = len == 1 && !nodes[itemStart].isGroup &&
                                     (nodes[itemStart].kind == SqlToken::QuotedName ||
                                      nodes[itemStart].kind == SqlToken::Word || nodes[itemStart].op("*"));
            // The item ends in a name that follows neither "=", a comparison nor "."; that covers
            // both "a b" and "a AS b". A trailing END is excluded, so a CASE expression is not
            // mistaken for an aliased one.
            const bool hasAlias = len >= 2 && !nodes[k - 1].isGroup &&
                                  (nodes[k - 1].kind == SqlToken::QuotedName ||
                                   (nodes[k - 1].kind == SqlToken::Word && !nodes[k - 1].word("end") &&
                                    !nodes[k - 2].op("."))) &&
                                  !nodes[k - 2].op("=") && !isComparison(nodes[k - 2]);
            // An item shaped x = expr; this excludes it from the empty alias, whether x is a name,
            // which is moved below, or a variable, which is left alone.
            const bool assignment = len >= 3 && nodes[itemStart + 1].op("=");
            if (len >= 1 && !plainColumn && !hasAlias && !assignment) {
                // The empty quoted name gives the column an empty name in the result.
                nodes.insert(nodes.begin() + qsizetype(k),
                             {raw(QStringLiteral("AS")), raw(QStringLiteral("\"\""))});
                k += 2;
            }
            // Example: total = a + b becomes a + b AS "total". The two leading nodes are removed,
            // k drops by 2, and AS with the alias is inserted at the item's end.
            if (k - itemStart >= 3 && nodes[itemStart + 1].op("=") &&
                (nodes[itemStart].kind == SqlToken::Word || nodes[itemStart].kind == SqlToken::QuotedName) &&
                !nodes[itemStart].isGroup) {
                Node alias = nodes[itemStart];
                alias.sql = quoteName(alias.column.isEmpty() ? alias.sql : alias.column);
                nodes.erase(nodes.begin() + qsizetype(itemStart), nodes.begin() + qsizetype(itemStart + 2));
                k -= 2;
                nodes.insert(nodes.begin() + qsizetype(k), {raw(QStringLiteral("AS")), alias});
                k += 2;
            }
            itemStart = k + 1;
            if (atEnd)
                break;
        }
        i = k;
    }
}

// a + b becomes tsql_add(a, b): numbers add, text concatenates, as the types decide on SQL Server.
void rewritePlus(std::vector<Node>& nodes) {
    // Scans segments between expression boundaries; k == nodes.size() closes the final segment.
    std::size_t segStart = 0;
    for (std::size_t k = 0; k <= nodes.size(); ++k) {
        if (k < nodes.size() && !isExpressionBoundary(nodes[k]))
            continue;
        // Segment [segStart, k)
        bool hasPlus = false;
        // The search starts after the segment's first node, so a leading + is a sign, not an
        // addition.
        for (std::size_t p = segStart + 1; p < k; ++p)
            if (nodes[p].op("+"))
                hasPlus = true;
        if (hasPlus) {
            std::vector<std::vector<Node>> terms(1);
            std::vector<QString> ops;
            for (std::size_t p = segStart; p < k; ++p) {
                // A + or - splits terms only when the current term is non-empty, so in a + -b the
                // minus stays with b as a sign.
                if ((nodes[p].op("+") || nodes[p].op("-")) && !terms.back().empty()) {
                    ops.push_back(nodes[p].sql);
                    terms.emplace_back();
                } else
                    terms.back().push_back(nodes[p]);
            }
            // Terms fold left to right: a + b - c becomes (tsql_add(a, b) - c), and a - b + c
            // becomes tsql_add((a - b), c). A segment with only subtraction is never rewritten.
            QString expr = render(terms[0]);
            for (std::size_t t = 1; t < terms.size(); ++t)
                expr = ops[t - 1] == u"+" ? QStringLiteral("tsql_add(%1, %2)").arg(expr, render(terms[t]))
                                          : QStringLiteral("(%1 - %2)").arg(expr, render(terms[t]));
            nodes.erase(nodes.begin() + qsizetype(segStart), nodes.begin() + qsizetype(k));
            // The whole segment collapses into one node marked Number, so checks that look for
            // names pass over it. k then points at the boundary that ended the segment.
            nodes.insert(nodes.begin() + qsizetype(segStart), raw(expr, SqlToken::Number));
            k = segStart + 1;
            if (k > nodes.size())
                break;
        }
        segStart = k + 1;
    }
}

// The right operand of / and % goes through tsql_divisor, which raises on zero as the server
// does. The operand is what binds tighter than the operator: signs, then one primary (a group, a
// function call or a multi-part name).
void guardDivisors(std::vector<Node>& nodes) {
    // Runs before rewritePlus, so in a + b / c the divisor is already wrapped and the result is
    // tsql_add(a, b / tsql_divisor(c)), which keeps the precedence.
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        if (!nodes[i].op("/") && !nodes[i].op("%"))
            continue;
        std::size_t end = i + 1;
        // Leading signs belong to the operand; if nothing follows them, the scan stops and the
        // operator is left as it is.
        while (end < nodes.size() && (nodes[end].op("-") || nodes[end].op("+")))
            ++end;
        if (end >= nodes.size())
            break;
        ++end;
        while (end < nodes.size()) {
            const Node& last = nodes[end - 1];
            // After the first node, a group that follows a non-boundary word is taken as that
            // word's call arguments, and "." plus the next node extends a name, so -f(x) is
            // wrapped whole.
            if (nodes[end].isGroup && !last.isGroup && last.kind == SqlToken::Word &&
                !isExpressionBoundary(last))
                ++end;
            else if (nodes[end].op(".") && end + 1 < nodes.size())
                end += 2;
            else
                break;
        }
        const std::vector<Node> operand(nodes.begin() + qsizetype(i + 1), nodes.begin() + qsizetype(end));
        nodes.erase(nodes.begin() + qsizetype(i + 1), nodes.begin() + qsizetype(end));
        // The operand is replaced by one Number node; i + 1 then holds it, and the next loop
        // iteration looks past it.
        nodes.insert(nodes.begin() + qsizetype(i + 1),
                     raw(QStringLiteral("tsql_divisor(%1)").arg(render(operand)), SqlToken::Number));
    }
}

// A date literal compared with (or assigned to) a datetime column takes the stored form.
void normaliseDates(std::vector<Node>& nodes, TranslateContext& ctx) {
    // True only when the context supplies a datetime check and it accepts the node's bare column
    // name.
    auto isDateColumn = [&](const Node& n) {
        return !n.isGroup && (n.kind == SqlToken::QuotedName || n.kind == SqlToken::Word) &&
               ctx.isDateTimeColumn && ctx.isDateTimeColumn(n.column.isEmpty() ? n.sql : n.column);
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& n = nodes[i];
        if (n.isGroup || n.kind != SqlToken::String)
            continue;
        // The raw literal text is in column, so strings with no original text are never
        // normalised.
        const QString date = normaliseDateLiteral(n.column);
        if (date.isEmpty())
            continue;
        bool dateContext = false;
        // The literal counts as a date when it is the right side of col <op> 'x', follows col
        // BETWEEN, is the upper bound of col BETWEEN x AND 'x', or is the left side of 'x' <op>
        // col. Example: d >= '20240101' becomes d >= '2024-01-01 00:00:00.000'.
        if (i >= 2 && (isComparison(nodes[i - 1]) || nodes[i - 1].word("between")) &&
            isDateColumn(nodes[i - 2]))
            dateContext = true;
        if (i >= 4 && nodes[i - 1].word("and") && nodes[i - 3].word("between") && isDateColumn(nodes[i - 4]))
            dateContext = true;
        if (i + 2 < nodes.size() && isComparison(nodes[i + 1]) && isDateColumn(nodes[i + 2]))
            dateContext = true;
        if (dateContext)
            n.sql = quoteString(date);
    }
}

// OUTPUT INSERTED.col [, ...] of an INSERT becomes RETURNING col at the end.
void rewriteOutput(std::vector<Node>& nodes) {
    // Looks only at a statement whose first node is INSERT, and moves only its first OUTPUT
    // clause.
    if (nodes.empty() || !nodes[0].word("insert"))
        return;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].word("output"))
            continue;
        std::size_t k = i + 1;
        std::vector<Node> cols;
        // Everything up to VALUES, SELECT or DEFAULT belongs to the clause, commas included, so
        // the column list is carried over as written.
        while (k < nodes.size() && !nodes[k].word("values") && !nodes[k].word("select") &&
               !nodes[k].word("default")) {
            Node c = nodes[k];
            const QString lower = c.sql.toLower();
            // Both the quoted and the bare prefix are removed, so INSERTED.id, which the flat pass
            // turned into "INSERTED"."id", becomes "id".
            if (lower.startsWith(u"\"inserted\".") || lower.startsWith(u"inserted."))
                c.sql = c.sql.mid(c.sql.indexOf(u'.') + 1);
            cols.push_back(c);
            ++k;
        }
        nodes.erase(nodes.begin() + qsizetype(i), nodes.begin() + qsizetype(k));
        // Example: INSERT INTO t (a) OUTPUT INSERTED.id VALUES (1) becomes INSERT INTO t (a)
        // VALUES (1) RETURNING "id".
        nodes.push_back(raw(QStringLiteral("RETURNING")));
        nodes.insert(nodes.end(), cols.begin(), cols.end());
        return;
    }
}

// INSERT INTO t (a, b) VALUES ('20240101', ...): date literals for datetime columns take the
// stored form, so that later comparisons see one format.
void normaliseInsertDates(std::vector<Node>& nodes, TranslateContext& ctx) {
    // Runs after rewriteOutput, because an OUTPUT clause between the column list and VALUES would
    // stop the VALUES check below.
    if (nodes.empty() || !nodes[0].word("insert") || !ctx.isDateTimeColumn)
        return;
    std::size_t i = 1;
    // The first group after INSERT is taken as the column list.
    while (i < nodes.size() && !nodes[i].isGroup)
        ++i;
    if (i >= nodes.size() || i + 1 >= nodes.size() || !nodes[i + 1].word("values"))
        return;
    std::vector<bool> isDate;
    // One flag per listed column, in order, counting only non-comma children.
    for (const Node& c : nodes[i].children)
        if (!c.op(","))
            isDate.push_back(ctx.isDateTimeColumn(c.column.isEmpty() ? c.sql : c.column));
    for (std::size_t g = i + 2; g < nodes.size(); ++g) {
        if (!nodes[g].isGroup)
            continue;
        std::size_t position = 0;
        auto& items = nodes[g].children;
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (items[k].op(",")) {
                ++position;
                continue;
            }
            // A literal is changed only when it fills a whole slot; a string inside an expression,
            // such as '2024' + x, keeps its text. Example: VALUES (1, '20240101') with d second
            // gives '2024-01-01 00:00:00.000'.
            const bool alone =
                (k == 0 || items[k - 1].op(",")) && (k + 1 == items.size() || items[k + 1].op(","));
            if (alone && position < isDate.size() && isDate[position] && !items[k].isGroup &&
                items[k].kind == SqlToken::String) {
                const QString date = normaliseDateLiteral(items[k].column);
                if (!date.isEmpty())
                    items[k].sql = quoteString(date);
            }
        }
    }
}

// Table hints (WITH (NOLOCK) and the like) mean nothing to SQLite.
void dropTableHints(std::vector<Node>& nodes) {
    static const char* const hints[] = {"nolock",         "readuncommitted", "readcommitted", "holdlock",
                                        "rowlock",        "updlock",         "tablock",       "tablockx",
                                        "paglock",        "nowait",          "readpast",      "serializable",
                                        "repeatableread", "xlock",           "index",         "forceseek"};
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        // Only WITH followed directly by a group is examined, so a common table expression, WITH
        // name AS (...), is never removed.
        if (!nodes[i].word("with") || !nodes[i + 1].isGroup || nodes[i + 1].children.empty())
            continue;
        const Node& first = nodes[i + 1].children[0];
        // The hint name comes from the bare text, or from sql for words that kept no column,
        // lowercased and stripped of quotes.
        const QString word = (first.column.isEmpty() ? first.sql : first.column).toLower().remove(u'"');
        if (std::any_of(std::begin(hints), std::end(hints),
                        [&](const char* h) { return word == QLatin1String(h); }))
            nodes.erase(nodes.begin() + qsizetype(i), nodes.begin() + qsizetype(i + 2));
    }
}

// Hints are dropped before the recursion, so hint groups are never rewritten. Child groups are
// rewritten first, so each pass here sees finished arguments. Date normalisation runs before the
// TOP, alias, divisor and plus passes merge or move nodes; guardDivisors must precede rewritePlus.
void rewriteLevel(std::vector<Node>& nodes, TranslateContext& ctx) {
    dropTableHints(nodes);
    for (Node& n : nodes)
        if (n.isGroup)
            rewriteLevel(n.children, ctx);
    rewriteConvert(nodes);
    quoteDateParts(nodes);
    normaliseDates(nodes, ctx);
    rewriteTop(nodes);
    rewriteSelectAliases(nodes);
    guardDivisors(nodes);
    rewritePlus(nodes);
}

} // namespace

// Accepts yyyy-MM-dd or yyyyMMdd (dashes optional), an optional time of H:mm with optional seconds
// and a 1 to 7 digit fraction, and surrounding spaces. It returns an empty string for any other
// text and for impossible dates or times such as month 13 or hour 24.
QString normaliseDateLiteral(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4})-?(\d{2})-?(\d{2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid())
        return {};
    const int h = m.captured(4).toInt();
    const int mi = m.captured(5).toInt();
    const int s = m.captured(6).toInt();
    // The fraction is padded and cut to three digits: .5 gives 500 ms and .1234567 gives 123 ms.
    // With no time at all, every part reads as 0.
    const int ms = (m.captured(7) + QStringLiteral("000")).left(3).toInt();
    const QTime t(h, mi, s, ms);
    if (!t.isValid())
        return {};
    // Example: '20240131 7:05' gives '2024-01-31 07:05:00.000', so every accepted form compares
    // equal as text.
    return d.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + t.toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Joins raw token texts with single spaces, re-quoting string tokens, with no translation; end is
// clamped to the vector size.
QString tokensText(const std::vector<SqlToken>& tokens, std::size_t begin, std::size_t end) {
    QString s;
    for (std::size_t i = begin; i < end && i < tokens.size(); ++i) {
        if (!s.isEmpty())
            s += u' ';
        s += tokens[i].kind == SqlToken::String ? quoteString(tokens[i].text) : tokens[i].text;
    }
    return s;
}

// Translates tokens [begin, end). ctx may be changed: every system view referenced is added to
// ctx.systemViews.
QString translateSql(const std::vector<SqlToken>& tokens, std::size_t begin, std::size_t end,
                     TranslateContext& ctx) {
    Translator t(tokens, ctx);
    const std::vector<Node> flat = t.flatPass(begin, end);
    std::size_t i = 0;
    std::vector<Node> tree = groupNodes(flat, i, false);
    rewriteOutput(tree);
    normaliseInsertDates(tree, ctx);
    rewriteLevel(tree, ctx);
    return render(tree);
}

} // namespace sqlstandin

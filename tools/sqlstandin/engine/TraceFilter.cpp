/*
 * Evaluates sp_trace_setfilter filters against an event and checks which comparisons a column kind
 * allows. passesFilters groups filters by column and combines each group through evaluate, using
 * each filter's AND/OR flag. evaluate uses compare for ordering and filterLike for patterns.
 * filterLike turns the pattern into LikeToken entries with tokenize, then matches them against the
 * value with one backtrack point.
 */
#include "engine/TraceFilter.h"

#include <QDateTime>
#include <algorithm>

namespace sqlstandin::trace {

namespace {

// One position of a LIKE pattern: % (Any), _ (One), a bracketed set, or a single literal
// character.
struct LikeToken {
    enum Type { Any, One, Set, Literal } type = Literal;
    QString chars;                               // Literal: the character; Set: single characters
    std::vector<std::pair<QChar, QChar>> ranges; // Set: a-z ranges
    bool negated = false;

    // Any tokens never reach here; filterLike handles them before calling matches.
    bool matches(QChar c) const {
        if (type == One)
            return true;
        if (type == Literal)
            return chars.compare(QString(c), Qt::CaseInsensitive) == 0;
        const QChar lc = c.toLower();
        // A set matches when c is one of its listed characters or falls in a range, both ignoring
        // case. Negation then flips that, so [^a-c] matches 'D' but not 'B'.
        bool in = chars.contains(c, Qt::CaseInsensitive);
        for (const auto& [from, to] : ranges)
            in = in || (lc >= from.toLower() && lc <= to.toLower());
        return in != negated;
    }
};

std::vector<LikeToken> tokenize(const QString& pattern) {
    std::vector<LikeToken> tokens;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        LikeToken t;
        if (c == u'%') {
            t.type = LikeToken::Any;
        } else if (c == u'_') {
            t.type = LikeToken::One;
        } else if (c == u'[' && pattern.indexOf(u']', i + 2) > i) {
            const qsizetype close = pattern.indexOf(u']', i + 2);
            QString body = pattern.mid(i + 1, close - i - 1);
            t.type = LikeToken::Set;
            // A lone "^" body, as in "[^]", is a set holding '^' rather than an empty negated set.
            if (body.startsWith(u'^') && body.size() > 1) {
                t.negated = true;
                body.remove(0, 1);
            }
            for (qsizetype k = 0; k < body.size(); ++k) {
                // A '-' between two characters forms a range; a trailing '-', as in "[a-]", is
                // kept as a plain character.
                if (k + 2 < body.size() && body[k + 1] == u'-') {
                    t.ranges.emplace_back(body[k], body[k + 2]);
                    k += 2;
                } else {
                    t.chars.append(body[k]);
                }
            }
            i = close;
        } else {
            t.chars = QString(c);
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Only spaces are trimmed, so "abc  " compares equal to "ABC".
QString trimmedRight(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    return s.left(n);
}

// <0, 0, >0 for two non-null values of the same kind.
int compare(const QVariant& a, const QVariant& b) {
    // If either side is text, both sides are compared as right-trimmed strings, ignoring case.
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return trimmedRight(a.toString()).compare(trimmedRight(b.toString()), Qt::CaseInsensitive);
    if (a.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QByteArray)
        return a.toByteArray().compare(b.toByteArray());
    const qint64 x = a.toLongLong(), y = b.toLongLong();
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool evaluate(const Filter& f, const QVariant& value) {
    // A null filter value means IS NULL for = and IS NOT NULL for <>; comparisonAllowed admits
    // only those two operators for it.
    if (f.value.isNull())
        return (f.comparison == Comparison::Equal) == value.isNull();
    // An event missing the column passes any non-null filter on it.
    if (value.isNull())
        return true;
    switch (f.comparison) {
    case Comparison::Equal:
        return compare(value, f.value) == 0;
    case Comparison::NotEqual:
        return compare(value, f.value) != 0;
    case Comparison::Greater:
        return compare(value, f.value) > 0;
    case Comparison::Less:
        return compare(value, f.value) < 0;
    case Comparison::GreaterOrEqual:
        return compare(value, f.value) >= 0;
    case Comparison::LessOrEqual:
        return compare(value, f.value) <= 0;
    case Comparison::Like:
        return filterLike(value.toString(), f.value.toString());
    case Comparison::NotLike:
        return !filterLike(value.toString(), f.value.toString());
    }
    return false;
}

} // namespace

// A null value accepts only = and <>, whatever the kind. Otherwise Text takes = <> LIKE NOT LIKE,
// Binary and Guid take only = and <>, and every other kind takes all operators except LIKE and NOT
// LIKE.
bool comparisonAllowed(ValueKind kind, Comparison comparison, bool nullValue) {
    const bool like = comparison == Comparison::Like || comparison == Comparison::NotLike;
    const bool equality = comparison == Comparison::Equal || comparison == Comparison::NotEqual;
    if (nullValue)
        return equality;
    switch (kind) {
    case ValueKind::Text:
        return like || equality;
    case ValueKind::Binary:
    case ValueKind::Guid:
        return equality;
    default:
        return !like;
    }
}

bool passesFilters(const std::vector<Filter>& filters, const EventData& event) {
    // Columns are listed once each, in the order their first filter appears.
    std::vector<int> columns;
    for (const Filter& f : filters)
        if (std::find(columns.begin(), columns.end(), f.column) == columns.end())
            columns.push_back(f.column);
    for (const int column : columns) {
        std::optional<bool> result;
        for (const Filter& f : filters) {
            if (f.column != column)
                continue;
            const bool pass = evaluate(f, event[column]);
            // A column's first filter starts the result, and each later one joins with its own
            // operator. So filters A, OR B, AND C give ((A or B) and C).
            result = !result ? pass : (f.orOperator ? (*result || pass) : (*result && pass));
        }
        // result is always set here, because each listed column came from at least one filter.
        if (!*result)
            return false;
    }
    return true;
}

bool filterLike(const QString& value, const QString& pattern) {
    const std::vector<LikeToken> tokens = tokenize(pattern);
    // Greedy matching with a single backtrack point at the last %: every other token takes one char.
    std::size_t t = 0;
    qsizetype v = 0;
    std::optional<std::size_t> starToken;
    qsizetype starValue = 0;
    // Example: pattern "a%c" against "abxc". 'a' matches, and % records position 1. 'c' then fails
    // against 'b' and 'x', so the star start advances each time, and finally 'c' matches at index
    // 3.
    while (v < value.size()) {
        if (t < tokens.size() && tokens[t].type == LikeToken::Any) {
            starToken = t++;
            starValue = v;
        } else if (t < tokens.size() && tokens[t].matches(value[v])) {
            ++t;
            ++v;
        } else if (starToken) {
            // Retry with the last % absorbing one more character.
            t = *starToken + 1;
            v = ++starValue;
        } else {
            return false;
        }
    }
    // Trailing % tokens match the empty remainder, so "ab%" matches "ab".
    while (t < tokens.size() && tokens[t].type == LikeToken::Any)
        ++t;
    return t == tokens.size();
}

} // namespace sqlstandin::trace

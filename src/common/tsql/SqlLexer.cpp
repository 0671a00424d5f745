#include "tsql/SqlLexer.h"

namespace tsql {

bool SqlToken::is(const char* word) const {
    return kind == Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

QString quoteName(const QString& name) {
    QString n = name;
    n.replace(u'"', QStringLiteral("\"\""));
    return u'"' + n + u'"';
}

QString quoteString(const QString& text) {
    QString t = text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

namespace {
bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u'#';
}
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'#' || c == u'$';
}
bool isHexDigit(QChar c) {
    return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
} // namespace

LexResult lexSql(const QString& s) {
    LexResult out;
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = s.size();
    out.tokens.reserve(std::size_t(n / 5 + 1)); // about one token in five characters of T-SQL
    auto fail = [&](const QString& msg) {
        out.error = msg;
        out.errorLine = line;
    };
    while (i < n && out.error.isEmpty()) {
        const QChar c = s[i];
        if (c == u'\n') {
            ++line;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const int startLine = line;
            qsizetype j = i + 2;
            int depth = 1;
            while (j < n && depth > 0) {
                if (s[j] == u'\n')
                    ++line;
                if (s[j] == u'/' && j + 1 < n && s[j + 1] == u'*') {
                    ++depth;
                    j += 2;
                } else if (s[j] == u'*' && j + 1 < n && s[j + 1] == u'/') {
                    --depth;
                    j += 2;
                } else
                    ++j;
            }
            if (depth > 0) {
                line = startLine;
                fail(QStringLiteral("Missing end comment mark '*/'."));
            }
            i = j;
            continue;
        }
        SqlToken t;
        t.line = line;
        t.pos = int(i);
        const bool national = (c == u'N' || c == u'n') && i + 1 < n && s[i + 1] == u'\'';
        if (c == u'\'' || national) {
            qsizetype j = i + (national ? 2 : 1);
            QString text;
            bool closed = false;
            while (j < n) {
                if (s[j] == u'\'') {
                    if (j + 1 < n && s[j + 1] == u'\'') {
                        text += u'\'';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                if (s[j] == u'\n')
                    ++line;
                text += s[j++];
            }
            if (!closed) {
                fail(QStringLiteral("Unclosed quotation mark after the character string '%1'.").arg(text));
                break;
            }
            t.kind = SqlToken::String;
            t.text = text;
            t.national = national;
            i = j;
        } else if (c == u'[' || c == u'"') {
            const QChar close = c == u'[' ? u']' : u'"';
            qsizetype j = i + 1;
            QString text;
            bool closed = false;
            while (j < n) {
                if (s[j] == close) {
                    if (j + 1 < n && s[j + 1] == close) {
                        text += close;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                text += s[j++];
            }
            if (!closed) {
                fail(QStringLiteral("Unclosed quotation mark after the character string '%1'.").arg(text));
                break;
            }
            t.kind = SqlToken::QuotedName;
            t.text = text;
            i = j;
        } else if (c == u'@') {
            qsizetype j = i + 1;
            if (j < n && s[j] == u'@')
                ++j;
            while (j < n && isWordChar(s[j]))
                ++j;
            t.kind = SqlToken::Variable;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'0' && i + 1 < n && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
            qsizetype j = i + 2;
            while (j < n && isHexDigit(s[j]))
                ++j;
            t.kind = SqlToken::Number;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit()) ||
                   (c == u'$' && i + 1 < n && (s[i + 1].isDigit() || s[i + 1] == u'.'))) {
            qsizetype j = c == u'$' ? i + 1 : i;
            bool dot = false;
            while (j < n && (s[j].isDigit() || (s[j] == u'.' && !dot))) {
                dot = dot || s[j] == u'.';
                ++j;
            }
            if (j < n && (s[j] == u'e' || s[j] == u'E')) {
                qsizetype k = j + 1;
                if (k < n && (s[k] == u'+' || s[k] == u'-'))
                    ++k;
                if (k < n && s[k].isDigit()) {
                    j = k;
                    while (j < n && s[j].isDigit())
                        ++j;
                }
            }
            t.kind = SqlToken::Number;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (isWordStart(c) || (c == u'$' && i + 1 < n && s[i + 1].isLetter())) { // $action
            qsizetype j = i;
            while (j < n && isWordChar(s[j]))
                ++j;
            t.kind = SqlToken::Word;
            t.text = s.mid(i, j - i);
            i = j;
        } else {
            static const char* const twoChar[] = {"<=", ">=", "<>", "!=", "!<", "!>", "+=", "-=",
                                                  "*=", "/=", "%=", "&=", "|=", "^=", "||", "::"};
            t.kind = SqlToken::Operator;
            t.text = c;
            if (i + 1 < n) {
                const QString two = s.mid(i, 2);
                for (const char* op : twoChar)
                    if (two == QLatin1String(op))
                        t.text = two;
            }
            i += t.text.size();
        }
        t.endPos = int(i);
        out.tokens.push_back(std::move(t));
    }
    SqlToken end;
    end.kind = SqlToken::End;
    end.line = line;
    end.pos = end.endPos = int(n);
    out.tokens.push_back(end);
    return out;
}

} // namespace tsql

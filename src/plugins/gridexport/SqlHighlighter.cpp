#include "SqlHighlighter.h"

#include <QSet>

namespace {

enum TBlockState { stNormal = 0, stInComment = 1, stInString = 2 };

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

} // namespace

const QStringList& SqlKeywords() {
    static const QStringList words = QStringLiteral("ADD ALL ALTER AND ANY AS ASC AUTHORIZATION BACKUP BEGIN "
                                                    "BETWEEN BREAK BY CASCADE CASE CAST CHECK "
                                                    "CLOSE COALESCE COLLATE COLUMN COMMIT CONSTRAINT "
                                                    "CONTINUE CONVERT COUNT CREATE CROSS CURRENT_DATE "
                                                    "CURRENT_TIMESTAMP CURSOR DATABASE DECLARE DEFAULT "
                                                    "DELETE DESC DISTINCT DROP ELSE END ESCAPE EXCEPT "
                                                    "EXEC EXECUTE EXISTS FETCH FOR FOREIGN FROM FULL "
                                                    "FUNCTION GO GROUP HAVING IDENTITY IF IN INDEX INNER "
                                                    "INSERT INTERSECT INTO IS JOIN KEY LEFT LIKE MAX MIN "
                                                    "NOCOUNT NOLOCK NOT NULL NULLIF OF OFF ON OPEN "
                                                    "OR ORDER OUTER OVER PERCENT PRIMARY PRINT PROC "
                                                    "PROCEDURE RETURN RIGHT ROLLBACK ROWCOUNT SELECT SET "
                                                    "SUM TABLE THEN TOP TRAN TRANSACTION TRUNCATE UNION "
                                                    "UNIQUE UPDATE USE VALUES VIEW WAITFOR WHEN WHERE "
                                                    "WHILE WITH")
                                         .split(u' ');
    return words;
}

TSqlHighlighter::TSqlHighlighter(QTextDocument* ADocument) : QSyntaxHighlighter(ADocument) {
    FComment.setForeground(QColor(0x00, 0x80, 0x00));
    FComment.setFontItalic(true);
    FNumber.setForeground(Qt::blue);
    FString.setForeground(Qt::red);
    FKeyword.setForeground(Qt::blue);
    FKeyword.setFontWeight(QFont::Bold);
}

void TSqlHighlighter::highlightBlock(const QString& AText) {
    static const QSet<QString> keywords(SqlKeywords().begin(), SqlKeywords().end());
    const qsizetype n = AText.size();
    qsizetype i = 0;
    int state = previousBlockState() < 0 ? stNormal : previousBlockState();
    // Continues a comment or string left open by the line before.
    auto runTo = [&](qsizetype from, TBlockState open) {
        if (open == stInComment) {
            const qsizetype end = AText.indexOf(QLatin1String("*/"), from);
            if (end < 0) {
                setFormat(from, n - from, FComment);
                return n + 1;
            }
            setFormat(from, end + 2 - from, FComment);
            return end + 2;
        }
        qsizetype j = from;
        while (j < n) {
            if (AText[j] == u'\'') {
                if (j + 1 < n && AText[j + 1] == u'\'') {
                    j += 2;
                    continue;
                }
                setFormat(from, j + 1 - from, FString);
                return j + 1;
            }
            ++j;
        }
        setFormat(from, n - from, FString);
        return n + 1;
    };
    if (state != stNormal) {
        i = runTo(0, static_cast<TBlockState>(state));
        if (i > n) {
            setCurrentBlockState(state);
            return;
        }
    }
    while (i < n) {
        const QChar c = AText[i];
        if (c == u'-' && i + 1 < n && AText[i + 1] == u'-') {
            setFormat(i, n - i, FComment);
            break;
        }
        if (c == u'/' && i + 1 < n && AText[i + 1] == u'*') {
            i = runTo(i + 2, stInComment);
            if (i > n) {
                setFormat(static_cast<int>(AText.lastIndexOf(QLatin1String("/*"))), 2, FComment);
                setCurrentBlockState(stInComment);
                return;
            }
            continue;
        }
        if (c == u'\'' || (c.toUpper() == u'N' && i + 1 < n && AText[i + 1] == u'\'' &&
                           (i == 0 || !isWordChar(AText[i - 1])))) {
            const qsizetype start = i;
            i = runTo(i + (c == u'\'' ? 1 : 2), stInString);
            setFormat(start, std::min(i, n) - start, FString);
            if (i > n) {
                setCurrentBlockState(stInString);
                return;
            }
            continue;
        }
        if (c == u'[') {
            const qsizetype end = AText.indexOf(u']', i);
            i = end < 0 ? n : end + 1; // a bracketed name is never a keyword
            continue;
        }
        if (isWordChar(c)) {
            qsizetype j = i;
            while (j < n && (isWordChar(AText[j]) || AText[j] == u'.'))
                ++j;
            const QString word = AText.mid(i, j - i);
            bool isNumber = false;
            word.toDouble(&isNumber);
            if (isNumber && c.isDigit())
                setFormat(i, j - i, FNumber);
            else if (keywords.contains(word.toUpper()))
                setFormat(i, j - i, FKeyword);
            i = j;
            continue;
        }
        ++i;
    }
    setCurrentBlockState(stNormal);
}

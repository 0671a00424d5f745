/*
 * Converts a TStringList's lines to and from a single text with line breaks.
 */
#include "mapping/moStringList.h"

TStringList::TStringList(QObject* AParent) : QObject(AParent) {}

QString TStringList::Text() const {
    QString text;
    for (const QString& line : FLines)
        text += line + QLatin1String("\r\n");
    return text;
}

void TStringList::SetText(const QString& AText) {
    FLines.clear();
    qsizetype start = 0;
    const qsizetype n = AText.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && AText[end] != QLatin1Char('\r') && AText[end] != QLatin1Char('\n'))
            ++end;
        FLines.append(AText.mid(start, end - start));
        // Example: "a\r\nb\n" gives ["a","b"], while "a\n\nb" gives ["a","","b"] because the
        // second LF ends an empty line.
        if (end < n) // step over the break: CR LF counts as one
            end += (AText[end] == QLatin1Char('\r') && end + 1 < n && AText[end + 1] == QLatin1Char('\n'))
                       ? 2
                       : 1;
        start = end;
    }
}

#pragma once
// Syntax colours of the SQL editor: comments green italic, numbers blue, strings red, reserved words
// bold blue. Block comments and strings may span lines (the block state carries them over).
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// The reserved words the editor colours and offers for completion (upper case).
const QStringList& SqlKeywords();

class TSqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit TSqlHighlighter(QTextDocument* ADocument);

protected:
    void highlightBlock(const QString& AText) override;

private:
    QTextCharFormat FComment, FNumber, FString, FKeyword;
};

#include "SqlEditor.h"

#include "SqlHighlighter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>

namespace {

constexpr int kMinimumPrefix = 2;

} // namespace

TSqlEditor::TSqlEditor(QWidget* AParent)
    : QPlainTextEdit(AParent), FCompleter(new QCompleter(this)), FWords(new QStringListModel(this)),
      FHighlighter(new TSqlHighlighter(document())) {
    setObjectName(QStringLiteral("sqlMain"));
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    setFont(font);
    setTabStopDistance(2 * QFontMetricsF(font).horizontalAdvance(u' '));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(false);
    SetCatalogWords({});
    FCompleter->setModel(FWords);
    FCompleter->setWidget(this);
    FCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    FCompleter->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    FCompleter->setCompletionMode(QCompleter::PopupCompletion);
    connect(FCompleter, qOverload<const QString&>(&QCompleter::activated), this,
            &TSqlEditor::insertCompletion);
    clear();
}

void TSqlEditor::SetCatalogWords(const QStringList& AWords) {
    QStringList words = SqlKeywords() + AWords;
    words.removeDuplicates();
    std::sort(words.begin(), words.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    FWords->setStringList(words);
}

QString TSqlEditor::wordUnderCursor() const {
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    int start = cursor.positionInBlock();
    while (start > 0 && (line[start - 1].isLetterOrNumber() || line[start - 1] == u'_'))
        --start;
    return line.mid(start, cursor.positionInBlock() - start);
}

void TSqlEditor::insertCompletion(const QString& AWord) {
    QTextCursor cursor = textCursor();
    const int typed = static_cast<int>(wordUnderCursor().size());
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, typed);
    cursor.insertText(AWord);
    setTextCursor(cursor);
}

void TSqlEditor::keyPressEvent(QKeyEvent* AEvent) {
    QAbstractItemView* popup = FCompleter->popup();
    if (popup->isVisible()) {
        switch (AEvent->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Tab:
        case Qt::Key_Escape:
        case Qt::Key_Backtab:
            AEvent->ignore(); // the completer takes these
            return;
        default:
            break;
        }
    }
    if (AEvent->key() == Qt::Key_Tab && AEvent->modifiers() == Qt::NoModifier) {
        textCursor().insertText(QStringLiteral("\t")); // replaces the selection, if any
        return;
    }
    QPlainTextEdit::keyPressEvent(AEvent);
    const QString prefix = wordUnderCursor();
    const bool typing =
        !AEvent->text().isEmpty() && (AEvent->text()[0].isLetterOrNumber() || AEvent->text() == u"_");
    if (!typing || prefix.size() < kMinimumPrefix) {
        popup->hide();
        return;
    }
    if (prefix != FCompleter->completionPrefix()) {
        FCompleter->setCompletionPrefix(prefix);
        popup->setCurrentIndex(FCompleter->completionModel()->index(0, 0));
    }
    if (FCompleter->completionCount() == 0) {
        popup->hide();
        return;
    }
    QRect rect = cursorRect();
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    FCompleter->complete(rect);
}

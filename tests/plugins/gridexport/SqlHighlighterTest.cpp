// The editor's syntax colours, read from the formats the highlighter lays on the text: comments
// green italic, numbers blue, strings red, reserved words bold blue (the colours by their CSS names).
#include "SqlHighlighter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// The format at the first occurrence of AFragment in the text, or nothing when none covers it.
std::optional<QTextCharFormat> formatAt(const QString& AText, const QString& AFragment) {
    QTextDocument document;
    TSqlHighlighter highlighter(&document);
    document.setPlainText(AText);
    highlighter.rehighlight();
    const qsizetype at = AText.indexOf(AFragment);
    const QTextBlock block = document.findBlock(static_cast<int>(at));
    const int inBlock = static_cast<int>(at) - block.position();
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (range.start <= inBlock && inBlock + AFragment.size() <= range.start + range.length)
            return range.format;
    return std::nullopt;
}

} // namespace

TEST(SqlHighlighter, ColoursCommentsNumbersStringsAndReservedWords) {
    enum class Kind { None, Comment, Number, String, Keyword };
    struct Case {
        const char* text;
        const char* fragment;
        Kind kind;
    };
    const Case cases[] = {
        {"SELECT 1 -- the count", "the count", Kind::Comment},
        {"/* first line\nsecond line */ SELECT 1", "second line", Kind::Comment},
        {"SELECT 42.5 AS n", "42.5", Kind::Number},
        {"SELECT 'it''s 7' AS t", "s 7", Kind::String},
        {"SELECT N'x\ny' AS t", "y'", Kind::String},
        {"select a from t where b is null", "from", Kind::Keyword},
        {"SELECT fromage FROM t", "fromage", Kind::None},
        {"SELECT [select] FROM t", "select]", Kind::None},
        {"SELECT a1 FROM t", "a1", Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto format = formatAt(QString::fromUtf8(c.text), QString::fromUtf8(c.fragment));
        if (c.kind == Kind::None) {
            EXPECT_FALSE(format.has_value());
            continue;
        }
        ASSERT_TRUE(format.has_value());
        const char* colour = c.kind == Kind::Comment ? "green" : c.kind == Kind::String ? "red" : "blue";
        EXPECT_EQ(format->foreground().color(), QColor(QString::fromLatin1(colour)));
        EXPECT_EQ(format->fontItalic(), c.kind == Kind::Comment);
        EXPECT_EQ(format->fontWeight() == QFont::Bold, c.kind == Kind::Keyword);
    }
}

// Reading documents: decoding by byte-order mark or declared encoding, then QXmlStreamReader.
//
// Documents of the Windows product carry character references that XML 1.0 forbids but its own
// reader accepts: control characters ("&#x01;") and the two halves of a surrogate pair on their
// own ("&#xD83D;&#xDE00;"). A pass over the element content turns them into something the strict
// parser takes before parsing: a pair into the one character it stands for, a control character
// into a private-use marker (U+E000) followed by U+E001 + its code, undone after parsing (a genuine
// U+E000 is doubled so that the mapping stays one to one). Carriage returns in element content are
// kept as written, as the Windows reader keeps them, instead of being folded into line feeds.
#include "mapping/moXML.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <optional>

namespace {

constexpr char16_t kMarker = 0xE000;

bool isDigitOf(QChar AChar, bool AHex) {
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (AHex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
}

bool isForbiddenControl(uint ACode) {
    return ACode < 32 && ACode != 9 && ACode != 10 && ACode != 13;
}

QString declaredEncoding(const QByteArray& ABytes) {
    if (!ABytes.startsWith("<?xml"))
        return {};
    const qsizetype end = ABytes.indexOf("?>");
    if (end < 0)
        return {};
    static const QRegularExpression pattern(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    const auto match = pattern.match(QString::fromLatin1(ABytes.left(end)));
    return match.hasMatch() ? match.captured(1) : QString();
}

QString decodeDocument(const QByteArray& ABytes) {
    QString encoding;
    qsizetype skip = 0;
    if (ABytes.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringLiteral("UTF-8");
        skip = 3;
    } else if (ABytes.startsWith("\xFF\xFE")) {
        encoding = QStringLiteral("UTF-16LE");
        skip = 2;
    } else if (ABytes.startsWith("\xFE\xFF")) {
        encoding = QStringLiteral("UTF-16BE");
        skip = 2;
    } else if (ABytes.startsWith(QByteArray("<\0?\0", 4))) {
        encoding = QStringLiteral("UTF-16LE");
    } else if (ABytes.startsWith(QByteArray("\0<\0?", 4))) {
        encoding = QStringLiteral("UTF-16BE");
    } else {
        encoding = declaredEncoding(ABytes);
        if (encoding.isEmpty())
            encoding = QStringLiteral("UTF-8"); // the default of XML
    }
    QString text;
    if (!orvo::codepage::decodeWith(encoding, QByteArrayView(ABytes).sliced(skip), &text))
        throw orvo::Exception(
            QStringLiteral("The XML document uses the unknown encoding \"%1\"").arg(encoding));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// A character reference at APos ("&#...;"): its code and length, or nothing when it is not one.
std::optional<std::pair<uint, qsizetype>> characterReference(const QString& AText, qsizetype APos) {
    if (!QStringView(AText).mid(APos).startsWith(QLatin1String("&#")))
        return std::nullopt;
    qsizetype i = APos + 2;
    const bool hex = i < AText.size() && AText[i] == QLatin1Char('x');
    if (hex)
        ++i;
    const qsizetype start = i;
    while (i < AText.size() && i - start < 9 && isDigitOf(AText[i], hex))
        ++i;
    if (i == start || i >= AText.size() || AText[i] != QLatin1Char(';'))
        return std::nullopt;
    bool ok = false;
    const uint code = AText.mid(start, i - start).toUInt(&ok, hex ? 16 : 10);
    if (!ok)
        return std::nullopt;
    return std::make_pair(code, i + 1 - APos);
}

class ContentFilter {
public:
    explicit ContentFilter(const QString& AText) : FIn(AText) { FOut.reserve(AText.size() + 64); }

    QString run() {
        while (FPos < FIn.size()) {
            if (FIn[FPos] == QLatin1Char('<')) {
                if (!markup())
                    break;
            } else if (FDepth > 0) {
                contentChar();
            } else {
                FOut += FIn[FPos++];
            }
        }
        FOut += QStringView(FIn).mid(FPos);
        return FOut;
    }

private:
    bool startsWith(const char* AText) const {
        return QStringView(FIn).mid(FPos).startsWith(QLatin1String(AText));
    }

    // Copies up to and including ATerminator; false when it never comes.
    bool copyThrough(const char* ATerminator) {
        const qsizetype end = FIn.indexOf(QLatin1String(ATerminator), FPos);
        if (end < 0)
            return false;
        const qsizetype stop = end + static_cast<qsizetype>(qstrlen(ATerminator));
        FOut += QStringView(FIn).mid(FPos, stop - FPos);
        FPos = stop;
        return true;
    }

    // Handles the markup at '<'; false ends the filtering (the parser then reports what is wrong).
    bool markup() {
        if (startsWith("<!--"))
            return copyThrough("-->");
        if (startsWith("<?"))
            return copyThrough("?>");
        if (startsWith("<![CDATA[") && FDepth > 0)
            return cdata();
        if (startsWith("<!"))
            return false; // a document type declaration: rejected by the reader
        const bool endTag = startsWith("</");
        qsizetype i = FPos + 1;
        QChar quote;
        for (; i < FIn.size(); ++i) {
            const QChar c = FIn[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            }
        }
        if (i >= FIn.size())
            return false;
        const bool selfClosing = FIn[i - 1] == QLatin1Char('/');
        FOut += QStringView(FIn).mid(FPos, i + 1 - FPos);
        FPos = i + 1;
        if (endTag)
            --FDepth;
        else if (!selfClosing)
            ++FDepth;
        return true;
    }

    // A CDATA section becomes escaped content, so that it gets the same treatment as other text.
    bool cdata() {
        const qsizetype start = FPos + 9;
        const qsizetype end = FIn.indexOf(QLatin1String("]]>"), start);
        if (end < 0)
            return false;
        for (qsizetype i = start; i < end; ++i) {
            const QChar c = FIn[i];
            if (c == QLatin1Char('<'))
                FOut += QLatin1String("&lt;");
            else if (c == QLatin1Char('>'))
                FOut += QLatin1String("&gt;");
            else if (c == QLatin1Char('&'))
                FOut += QLatin1String("&amp;");
            else
                plainChar(c);
        }
        FPos = end + 3;
        return true;
    }

    void plainChar(QChar AChar) {
        if (AChar == QLatin1Char('\r'))
            FOut += QLatin1String("&#xD;");
        else if (AChar.unicode() == kMarker)
            FOut += QString(2, QChar(kMarker));
        else
            FOut += AChar;
    }

    void contentChar() {
        const auto reference = characterReference(FIn, FPos);
        if (!reference) {
            plainChar(FIn[FPos++]);
            return;
        }
        const auto [code, length] = *reference;
        if (QChar::isHighSurrogate(code)) {
            const auto low = characterReference(FIn, FPos + length);
            if (low && QChar::isLowSurrogate(low->first)) {
                const char32_t combined =
                    QChar::surrogateToUcs4(static_cast<char16_t>(code), static_cast<char16_t>(low->first));
                FOut += QString::fromUcs4(&combined, 1);
                FPos += length + low->second;
                return;
            }
        }
        if (QChar::isSurrogate(code)) {
            FOut += QChar(QChar::ReplacementCharacter);
        } else if (isForbiddenControl(code)) {
            FOut += QChar(kMarker);
            FOut += QChar(static_cast<char16_t>(kMarker + 1 + code));
        } else if (code == kMarker) {
            FOut += QString(2, QChar(kMarker));
        } else {
            FOut += QStringView(FIn).mid(FPos, length);
        }
        FPos += length;
    }

    const QString& FIn;
    QString FOut;
    qsizetype FPos = 0;
    int FDepth = 0;
};

QString restoreMarked(const QString& AText) {
    if (!AText.contains(QChar(kMarker)))
        return AText;
    QString out;
    out.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        if (c == kMarker && i + 1 < AText.size()) {
            const char16_t next = AText[++i].unicode();
            out += next == kMarker ? QChar(kMarker) : QChar(static_cast<char16_t>(next - kMarker - 1));
        } else {
            out += AText[i];
        }
    }
    return out;
}

bool isXmlWhiteSpace(const QString& AText) {
    for (const QChar c : AText)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r') &&
            c != QLatin1Char('\n'))
            return false;
    return true;
}

} // namespace

std::unique_ptr<TmoXMLNode> moXMLDocumentFromBytes(const QByteArray& ABytes) {
    const QString text = ContentFilter(decodeDocument(ABytes)).run();
    QXmlStreamReader reader(text);
    std::unique_ptr<TmoXMLNode> root;
    std::vector<TmoXMLNode*> open;
    std::vector<QString> texts;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw orvo::Exception(
                QStringLiteral("The XML document is refused: it has a document type declaration (line %1)")
                    .arg(reader.lineNumber()));
        case QXmlStreamReader::StartElement: {
            const QString name = reader.name().toString();
            TmoXMLNode* node = nullptr;
            if (open.empty()) {
                root = std::make_unique<TmoXMLNode>(name);
                node = root.get();
            } else {
                node = open.back()->AddChild(name);
            }
            open.push_back(node);
            texts.emplace_back();
            break;
        }
        case QXmlStreamReader::Characters:
            if (!texts.empty())
                texts.back() += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            const QString value = texts.back();
            open.back()->SetValue(isXmlWhiteSpace(value) ? QString() : restoreMarked(value));
            open.pop_back();
            texts.pop_back();
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError())
        throw orvo::Exception(QStringLiteral("The XML document is not well-formed: %1 (line %2, column %3)")
                                  .arg(reader.errorString())
                                  .arg(reader.lineNumber())
                                  .arg(reader.columnNumber()));
    if (!root)
        throw orvo::Exception(QStringLiteral("The XML document is not well-formed: it has no root element"));
    return root;
}

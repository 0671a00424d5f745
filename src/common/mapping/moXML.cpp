#include "mapping/moXML.h"

#include "platform/CodePage.h"

TmoXMLNode::TmoXMLNode(QString AName, QString AValue) : FName(std::move(AName)), FValue(std::move(AValue)) {}

TmoXMLNode* TmoXMLNode::AddChild(const QString& AName, const QString& AValue) {
    FChildren.push_back(std::make_unique<TmoXMLNode>(AName, AValue));
    return FChildren.back().get();
}

const TmoXMLNode* TmoXMLNode::FindChild(const QString& AName) const {
    for (const auto& child : FChildren)
        if (QString::compare(child->Name(), AName, Qt::CaseInsensitive) == 0)
            return child.get();
    return nullptr;
}

QString moXMLEscape(const QString& AText) {
    QString out;
    out.reserve(AText.size() + 16);
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&apos;");
            break;
        case u'\t':
        case u'\n':
        case u'\r':
            out += c;
            break;
        default:
            // Each UTF-16 code unit on its own, surrogates included, as the Windows product writes.
            if (u < 32 || u >= 128)
                out += QLatin1String("&#x") +
                       QString::number(u, 16).toUpper().rightJustified(u <= 255 ? 2 : 4, QLatin1Char('0')) +
                       QLatin1Char(';');
            else
                out += c;
        }
    }
    return out;
}

namespace {

void writeElement(QString& AOut, const TmoXMLNode& ANode, int ALevel) {
    const QString indent(ALevel * 2, QLatin1Char(' '));
    const QString name = moXMLEscape(ANode.Name());
    if (ANode.ChildCount() == 0) {
        if (ANode.Value().isEmpty())
            AOut += indent + QLatin1Char('<') + name + QLatin1String("/>\r\n");
        else
            AOut += indent + QLatin1Char('<') + name + QLatin1Char('>') + moXMLEscape(ANode.Value()) +
                    QLatin1String("</") + name + QLatin1String(">\r\n");
        return;
    }
    AOut += indent + QLatin1Char('<') + name + QLatin1Char('>') + moXMLEscape(ANode.Value()) +
            QLatin1String("\r\n");
    for (int i = 0; i < ANode.ChildCount(); ++i)
        writeElement(AOut, *ANode.Child(i), ALevel + 1);
    AOut += indent + QLatin1String("</") + name + QLatin1String(">\r\n");
}

} // namespace

QByteArray moXMLDocumentToBytes(const TmoXMLNode& ARoot, const QString& ACodePage) {
    const QString codePage = ACodePage.isEmpty() ? orvo::codepage::name() : ACodePage;
    QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\" standalone=\"no\"?>\r\n").arg(codePage);
    writeElement(text, ARoot, 0);
    // Everything outside printable ASCII is a character reference by now.
    return text.toLatin1();
}

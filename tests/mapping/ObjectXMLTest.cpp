// Objects to XML documents and back: the exact document form, both entry-point families,
// string lists, collections, object references, hand-made and broken documents.
#include "MappingFixtures.h"

#include "mapping/moRTTIXML.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Regional.h"
#include "platform/Settings.h"

#include "TestSupport.h"

#include <QBuffer>
#include <gtest/gtest.h>

using orvo::test::readFile;
using orvo::test::TempFolder;
using orvo::test::writeFile;

namespace {

const QString kAwkward = QStringLiteral("<a&b''\">\t") + QChar(0xE9) + QString::fromUtf8("\xF0\x9F\x98\x80") +
                         QChar(0x01) + QChar(0xE000);

class ObjectXMLTest : public ::testing::Test {
protected:
    void SetUp() override { orvo::regional::setLocale(QLocale::c()); }
    void TearDown() override {
        orvo::regional::reset();
        orvo::settings::clearOverrides();
    }

    static void fill(TSample& s) {
        s.FTitle = kAwkward;
        s.FFailCase = TSample::fcWarning;
        s.FCount = 7;
        s.FEnabled = true;
        s.FRatio = 0.5;
        s.FWhen = QDateTime(QDate(2024, 1, 15), QTime(12, 0));
        s.FOptions = TSample::optB;
        s.FClass = QStringLiteral("c");
        s.SqlQuery()->SetLines({QStringLiteral("a"), QStringLiteral("b")});
    }

    static void expectSame(const TSample& a, const TSample& b) {
        EXPECT_EQ(a.FTitle, b.FTitle);
        EXPECT_EQ(a.FFailCase, b.FFailCase);
        EXPECT_EQ(a.FCategory, b.FCategory);
        EXPECT_EQ(a.FCount, b.FCount);
        EXPECT_EQ(a.FBig, b.FBig);
        EXPECT_EQ(a.FEnabled, b.FEnabled);
        EXPECT_DOUBLE_EQ(a.FRatio, b.FRatio);
        EXPECT_EQ(a.FWhen, b.FWhen);
        EXPECT_EQ(a.FOptions, b.FOptions);
        EXPECT_EQ(a.FClass, b.FClass);
        EXPECT_EQ(a.SqlQuery()->Lines(), b.SqlQuery()->Lines());
    }

    static QStringList childNames(const TmoXMLNode& ANode) {
        QStringList names;
        for (int i = 0; i < ANode.ChildCount(); ++i)
            names << ANode.Child(i)->Name();
        return names;
    }
};

TEST_F(ObjectXMLTest, DocumentFormByteForByte) {
    TempFolder dir;
    TSample s;
    fill(s);
    ObjectToXMLFile(&s, dir.file(QStringLiteral("s.xml")));
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"no\"?>\r\n"
        "<Sample>\r\n"
        "  <Title>&lt;a&amp;b&apos;&apos;&quot;&gt;\t&#xE9;&#xD83D;&#xDE00;&#x01;&#xE000;</Title>\r\n"
        "  <FailCase>fcWarning</FailCase>\r\n"
        "  <Category/>\r\n"
        "  <Count>7</Count>\r\n"
        "  <Big>0</Big>\r\n"
        "  <Enabled>True</Enabled>\r\n"
        "  <Ratio>0.5</Ratio>\r\n"
        "  <When>45306.5</When>\r\n"
        "  <Options>[optB]</Options>\r\n"
        "  <Extra>NULL</Extra>\r\n"
        "  <Letter/>\r\n"
        "  <Class>c</Class>\r\n"
        "  <SqlQuery>\r\n"
        "    <Text>a\r\nb\r\n</Text>\r\n"
        "  </SqlQuery>\r\n"
        "  <Child/>\r\n"
        "  <Tags>(array)</Tags>\r\n"
        "</Sample>\r\n";
    EXPECT_EQ(readFile(dir.file(QStringLiteral("s.xml"))), expected);

    orvo::settings::setOverride(QStringLiteral("Platform/CodePage"), QStringLiteral("windows-1251"));
    TAnalysisConfig config;
    ObjectToXMLFile(&config, dir.file(QStringLiteral("c.xml")));
    EXPECT_EQ(readFile(dir.file(QStringLiteral("c.xml"))),
              QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"no\"?>\r\n"
                         "<AnalysisConfig>\r\n  <Title/>\r\n  <Category/>\r\n</AnalysisConfig>\r\n"));
}

TEST_F(ObjectXMLTest, BothFamiliesReadEachOthersDocuments) {
    TSample original;
    fill(original);
    original.MakeChild()->FTitle = QStringLiteral("inner");
    original.Child()->FCount = 3;

    // The routines: declaration order. The class family: ordinal order of the clean names.
    TmoXMLNode routines(QStringLiteral("Sample"));
    ObjectToXMLNode(&original, &routines);
    EXPECT_EQ(childNames(routines).mid(0, 3),
              (QStringList{QStringLiteral("Title"), QStringLiteral("FailCase"), QStringLiteral("Category")}));
    TmoXMLNode sorted(QStringLiteral("Sample"));
    TmoRTTISimpleXML::ObjectToXMLNode(&original, &sorted);
    QStringList sortedNames = childNames(sorted);
    EXPECT_LT(sortedNames.indexOf(QStringLiteral("Category")),
              sortedNames.indexOf(QStringLiteral("FailCase")));
    EXPECT_LT(sortedNames.indexOf(QStringLiteral("FailCase")), sortedNames.indexOf(QStringLiteral("Title")));
    std::sort(sortedNames.begin(), sortedNames.end());
    EXPECT_EQ(childNames(sorted), sortedNames);

    TSample fromRoutines;
    fromRoutines.MakeChild();
    TmoRTTISimpleXML::XMLNodeToObject(&routines, &fromRoutines);
    expectSame(original, fromRoutines);
    EXPECT_EQ(fromRoutines.Child()->FTitle, QStringLiteral("inner"));
    EXPECT_EQ(fromRoutines.Child()->FCount, 3);

    TSample fromSorted;
    fromSorted.MakeChild();
    XMLNodeToObject(&fromSorted, &sorted);
    expectSame(original, fromSorted);
    EXPECT_EQ(fromSorted.Child()->FTitle, QStringLiteral("inner"));
}

TEST_F(ObjectXMLTest, FilesAndStreamsRoundTripEveryKind) {
    TempFolder dir;
    TSample original;
    fill(original);
    original.FBig = -5000000000LL;
    original.FCategory = QStringLiteral("  two\r\nlines  ");
    const QString path = dir.file(QStringLiteral("sample.xml"));
    ObjectToXMLFile(&original, path);
    TSample back;
    XMLFileToObject(&back, path);
    expectSame(original, back);

    // Streams work at the caller's position.
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    stream.write("prefix");
    TmoRTTISimpleXML::ObjectToXMLStream(&original, stream);
    EXPECT_TRUE(stream.buffer().startsWith("prefix<?xml"));
    stream.seek(6);
    TSample fromStream;
    TmoRTTISimpleXML::XMLStreamToObject(&fromStream, stream);
    expectSame(original, fromStream);
}

TEST_F(ObjectXMLTest, UnsetReferencesAndEmptyTexts) {
    TSample s; // Child is not set, Title is empty
    TmoXMLNode node(QStringLiteral("Sample"));
    ObjectToXMLNode(&s, &node);
    const TmoXMLNode* child = node.FindChild(QStringLiteral("Child"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->ChildCount(), 0);
    EXPECT_TRUE(child->Value().isEmpty());

    TmoXMLNode filled(QStringLiteral("Sample"));
    filled.AddChild(QStringLiteral("Title"));
    filled.AddChild(QStringLiteral("Child"))->AddChild(QStringLiteral("Title"), QStringLiteral("x"));
    TSample target;
    target.FTitle = QStringLiteral("before");
    XMLNodeToObject(&target, &filled);
    EXPECT_EQ(target.FTitle, QString()); // an empty element gives empty text
    EXPECT_EQ(target.Child(), nullptr);  // the mapper never creates referenced objects
}

TEST_F(ObjectXMLTest, CollectionsReplaceTheirItems) {
    TCollectionOwner owner;
    owner.FName = QStringLiteral("owner");
    owner.Items()->FCaption = QStringLiteral("cap");
    owner.Items()->Add(QStringLiteral("A"), 1);
    owner.Items()->Add(QStringLiteral("B"), 2);

    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    TmoRTTISimpleXML::ObjectToXMLStream(&owner, stream);
    const QByteArray xml = stream.buffer();
    EXPECT_TRUE(xml.contains(
        "  <Items>\r\n    <Caption>cap</Caption>\r\n    <moTestItem>\r\n      <Item>A</Item>\r\n"))
        << xml.constData();

    // Three item elements in mixed case and one unrelated element: exactly three items, old ones gone.
    const QByteArray handMade = "<CollectionOwner><Items><Caption>c2</Caption>"
                                "<moTestItem><Item>x</Item><Value>10</Value></moTestItem>"
                                "<Unrelated><Item>no</Item></Unrelated>"
                                "<MOTESTITEM><item>y</item></MOTESTITEM>"
                                "<motestitem><VALUE>30</VALUE></motestitem></Items></CollectionOwner>";
    for (const bool routines : {true, false}) {
        TCollectionOwner target;
        target.Items()->Add(QStringLiteral("old"), 99);
        const auto root = moXMLDocumentFromBytes(handMade);
        if (routines)
            XMLNodeToObject(&target, root.get());
        else
            TmoRTTISimpleXML::XMLNodeToObject(root.get(), &target);
        ASSERT_EQ(target.Items()->ItemCount(), 3);
        EXPECT_EQ(target.Items()->FCaption, QStringLiteral("c2"));
        EXPECT_EQ(target.Items()->At(0)->FItem, QStringLiteral("x"));
        EXPECT_EQ(target.Items()->At(0)->FValue, 10);
        EXPECT_EQ(target.Items()->At(1)->FItem, QStringLiteral("y"));
        EXPECT_EQ(target.Items()->At(2)->FValue, 30);
    }

    stream.seek(0);
    TCollectionOwner back;
    TmoRTTISimpleXML::XMLStreamToObject(&back, stream);
    ASSERT_EQ(back.Items()->ItemCount(), 2);
    EXPECT_EQ(back.Items()->At(1)->FItem, QStringLiteral("B"));
    EXPECT_EQ(back.FName, QStringLiteral("owner"));
}

TEST_F(ObjectXMLTest, StringListText) {
    TStringList list;
    list.SetLines({QStringLiteral("a"), QStringLiteral("b")});
    TmoXMLNode node(QStringLiteral("StringList"));
    TmoRTTISimpleXML::StringListToXMLNode(&list, &node);
    EXPECT_EQ(node.FindChild(QStringLiteral("Text"))->Value(), QStringLiteral("a\r\nb\r\n"));

    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"a\r\nb\r\n", {QStringLiteral("a"), QStringLiteral("b")}},
        {"a\nb", {QStringLiteral("a"), QStringLiteral("b")}},
        {"a\r\n\r\nb", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"", {}},
    };
    for (const auto& c : cases) {
        TStringList target;
        target.Add(QStringLiteral("old"));
        TmoXMLNode in(QStringLiteral("x"));
        in.AddChild(QStringLiteral("TEXT"), QLatin1String(c.text));
        TmoRTTISimpleXML::XMLNodeToStringList(&in, &target);
        EXPECT_EQ(target.Lines(), c.lines) << c.text;
    }
}

TEST_F(ObjectXMLTest, HandMadeDocumentsInOtherEncodingsAndShapes) {
    TempFolder dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"windows-1252 bytes",
         QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<OtherRoot>\r\n <TITLE>Caf\xE9 "
                    "\x80</TITLE>\r\n"
                    " <count>12</count><Unknown>x</Unknown><enabled>tRUE</enabled>\r\n"
                    " <sqlquery><text>one\r\ntwo</text></sqlquery><!-- note --><?pi x?>\r\n</OtherRoot>")},
        {"UTF-8 with byte-order mark",
         QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><Title>Caf\xC3\xA9 "
                    "\xE2\x82\xAC</Title>"
                    "<Count>12</Count><Enabled>1</Enabled><SqlQuery><Text>one\ntwo\n</Text></SqlQuery></r>")},
        {"no declaration, references and CDATA",
         QByteArray(
             "<r><Title><![CDATA[Caf]]>&#233; &#x20AC;</Title><Count> 12 </Count><Enabled>True</Enabled>"
             "<SqlQuery><Text>one&#xD;&#xA;two</Text></SqlQuery></r>")},
        {"UTF-16LE with byte-order mark",
         [] {
             const QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><Title>Caf") +
                                 QChar(0xE9) + QStringLiteral(" ") + QChar(0x20AC) +
                                 QStringLiteral("</Title><Count>12</Count><Enabled>true</Enabled>"
                                                "<SqlQuery><Text>one\r\ntwo</Text></SqlQuery></r>");
             return QByteArray("\xFF\xFE") +
                    QByteArray(reinterpret_cast<const char*>(doc.utf16()), doc.size() * 2);
         }()},
    };
    for (const auto& c : cases) {
        const QString path = dir.file(QStringLiteral("hand.xml"));
        writeFile(path, c.bytes);
        TSample s;
        s.FCategory = QStringLiteral("kept");
        s.FRatio = 4.5;
        XMLFileToObject(&s, path);
        EXPECT_EQ(s.FTitle, QStringLiteral("Caf") + QChar(0xE9) + QLatin1Char(' ') + QChar(0x20AC)) << c.name;
        EXPECT_EQ(s.FCount, 12) << c.name;
        EXPECT_TRUE(s.FEnabled) << c.name;
        EXPECT_EQ(s.SqlQuery()->Lines(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}))
            << c.name;
        EXPECT_EQ(s.FCategory, QStringLiteral("kept")) << c.name; // missing elements keep their values
        EXPECT_DOUBLE_EQ(s.FRatio, 4.5) << c.name;
    }

    // White space alone reads as empty text; other text keeps its spaces and line breaks.
    const auto root = moXMLDocumentFromBytes("<r><a>  \r\n\t </a><b> x\r\ny </b></r>");
    EXPECT_EQ(root->FindChild(QStringLiteral("A"))->Value(), QString());
    EXPECT_EQ(root->FindChild(QStringLiteral("b"))->Value(), QStringLiteral(" x\r\ny "));
}

TEST_F(ObjectXMLTest, BrokenDocumentsRaiseAndLeaveTheObjectAlone) {
    TempFolder dir;
    TSample reference;
    fill(reference);
    QBuffer valid;
    valid.open(QIODevice::ReadWrite);
    TmoRTTISimpleXML::ObjectToXMLStream(&reference, valid);

    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                              "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                              "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                              "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
                              "<r><Title>&f;&f;&f;&f;&f;&f;&f;&f;</Title></r>";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"truncated", valid.buffer().left(valid.buffer().size() / 2), "not well-formed"},
        {"mismatched tags", "<r><Title>x</Count></r>", "not well-formed"},
        {"undeclared entity", "<r><Title>&nbsp;</Title></r>", "not well-formed"},
        {"empty file", "", "not well-formed"},
        {"two roots", "<r/><r/>", "not well-formed"},
        {"entity expansion", laughs, "document type declaration"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such-code\"?><r/>", "unknown encoding"},
    };
    for (const auto& c : cases) {
        const QString path = dir.file(QStringLiteral("bad.xml"));
        writeFile(path, c.bytes);
        TSample s;
        fill(s);
        try {
            XMLFileToObject(&s, path);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const orvo::Exception& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.message))) << c.name << ": " << e.what();
            EXPECT_TRUE(e.Message().contains(path)) << c.name;
        }
        expectSame(reference, s);
    }

    TSample s;
    EXPECT_THROW(XMLFileToObject(&s, dir.file(QStringLiteral("missing.xml"))), orvo::Exception);
    EXPECT_THROW(ObjectToXMLFile(&s, dir.file(QStringLiteral("no/such/folder/s.xml"))), orvo::Exception);
}

} // namespace

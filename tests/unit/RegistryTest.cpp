#include "platform/Registry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvo;
using orvo::registry::RegFile;
using orvo::test::ScopedEnv;
using orvo::test::TempFolder;

namespace {

QByteArray utf16WithBom(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

const char* const kOrvoKey = "HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo";

} // namespace

TEST(Registry, Version5Utf16FileWithEscapesAndOtherTypes) {
    const QString text = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Medlow\\Orvo]\r\n"
        "\"MSDE-ConnectionString\"=\"Provider=SQLOLEDB.1;Password=p\\\"q\\\\r;Data Source=(local)\"\r\n"
        "\"Path\"=\"C:\\\\Orvo\\\\\"\r\n"
        "\"Unicode\"=\"Gr\u00fc\u00dfe \u20ac\"\r\n"
        "\"Count\"=dword:0000002a\r\n"
        "\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"
        "\"Blob\"=hex:01,02,\\\r\n  03\r\n"
        "@=\"default\"\r\n");
    const RegFile file = RegFile::parse(utf16WithBom(text));
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.skippedLines(), 0);
    // Key paths and value names match without regard to case; HKLM is the same root.
    EXPECT_EQ(
        file.value(QStringLiteral("hklm\\software\\medlow\\orvo"), QStringLiteral("msde-connectionstring"))
            ->text,
        QStringLiteral("Provider=SQLOLEDB.1;Password=p\"q\\r;Data Source=(local)"));
    EXPECT_EQ(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("Path"))->text,
              QStringLiteral("C:\\Orvo\\"));
    EXPECT_EQ(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("Unicode"))->text,
              QStringLiteral("Gr\u00fc\u00dfe \u20ac"));
    EXPECT_EQ(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("Count"))->text, QStringLiteral("42"));
    EXPECT_EQ(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("Expand"))->text,
              QStringLiteral("%PATH%"));
    EXPECT_EQ(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("Blob"))->bytes,
              QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(file.value(QString::fromLatin1(kOrvoKey), QString())->text, QStringLiteral("default"));
}

TEST(Registry, Regedit4EightBitFileUsesTheCodePage) {
    // "\xE9" is e-acute in windows-1252; hex(2) strings are 8-bit in this form.
    const QByteArray data = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\n"
                            "\"Path\"=\"D:\\\\Caf\xE9\"\n\"Expand\"=hex(2):41,42,00\n";
    const RegFile file = RegFile::parse(data);
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("PATH"))->text,
              QStringLiteral("D:\\Caf\u00e9"));
    EXPECT_EQ(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("Expand"))->text,
              QStringLiteral("AB"));
}

TEST(Registry, GarbledLinesAreSkippedAndTheRestIsRead) {
    const QByteArray data = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\n"
                            "\"Broken\"=\"no closing quote\n"
                            "this line is noise\n"
                            "\"Odd\"=dword:xyz\n"
                            "\"Good\"=\"yes\"\n"
                            "[HKEY_LOCAL_MACHINE\\Unclosed\n"
                            "\"After\"=\"belongs to no key\"\n"
                            "; a comment\n";
    const RegFile file = RegFile::parse(data);
    EXPECT_EQ(file.skippedLines(), 5);
    EXPECT_FALSE(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("Broken")));
    EXPECT_FALSE(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("Odd")));
    EXPECT_EQ(file.value(QString::fromLatin1(kOrvoKey), QStringLiteral("Good"))->text, QStringLiteral("yes"));
}

TEST(Registry, DeletionEntriesRemoveKeysAndValues) {
    const QByteArray data = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"x\"=\"1\"\n\"y\"=\"2\"\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\n\"z\"=\"3\"\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\A]\n\"y\"=-\n"
                            "[-HKEY_LOCAL_MACHINE\\Software\\A\\B]\n";
    const RegFile file = RegFile::parse(data);
    EXPECT_TRUE(file.value(QStringLiteral("HKLM\\Software\\A"), QStringLiteral("x")));
    EXPECT_FALSE(file.value(QStringLiteral("HKLM\\Software\\A"), QStringLiteral("y")));
    EXPECT_FALSE(file.hasKey(QStringLiteral("HKLM\\Software\\A\\B")));
}

TEST(Registry, ReadStringSwallowsEveryFailure) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("orvo.reg"));
    ScopedEnv env("ORVO_REGISTRY_FILE", path);
    // Missing file.
    EXPECT_EQ(registry::readString(QString::fromLatin1(kOrvoKey), QStringLiteral("Path")), QString());
    // Not a registry file (no header), a folder in its place, and binary noise.
    test::writeFile(path, "[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\n\"Path\"=\"x\"\n");
    EXPECT_EQ(registry::readString(QString::fromLatin1(kOrvoKey), QStringLiteral("Path")), QString());
    test::writeFile(path, QByteArray(4096, '\xFF'));
    EXPECT_EQ(registry::readString(QString::fromLatin1(kOrvoKey), QStringLiteral("Path")), QString());
    // A value of another type, a missing value and a missing key.
    test::writeFile(path, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\n\"Path\"=dword:1\n");
    EXPECT_EQ(registry::readString(QString::fromLatin1(kOrvoKey), QStringLiteral("Path")), QString());
    EXPECT_EQ(registry::readString(QString::fromLatin1(kOrvoKey), QStringLiteral("Nothing")), QString());
    EXPECT_EQ(registry::readString(QStringLiteral("HKLM\\Software\\Other"), QStringLiteral("Path")),
              QString());
    // And the working case, read again on every call.
    test::writeFile(path, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\n\"Path\"=\"/opt/orvo\"\n");
    EXPECT_EQ(registry::readString(QString::fromLatin1(kOrvoKey), QStringLiteral("Path")),
              QStringLiteral("/opt/orvo"));
}

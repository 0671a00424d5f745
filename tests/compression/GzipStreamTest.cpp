// gzip + XOR streams: round trips, plain gzip for an empty key, wrong keys and damaged data.
#include "compression/moCompressEncrypt.h"
#include "platform/Exception.h"

#include "TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

using orvo::test::readFile;
using orvo::test::TempFolder;
using orvo::test::writeFile;

namespace {

QByteArray longText() {
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text += "<Analysis><Title>Check " + QByteArray::number(i * 31 % 1000) + "</Title></Analysis>\r\n";
    return text;
}

QByteArray sealed(const QByteArray& APlain, const QString& AKey) {
    QByteArray source = APlain;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    EncryptAndCompressGZIP(in, out, AKey);
    return out.buffer();
}

QByteArray opened(QByteArray ASealed, const QString& AKey) {
    QBuffer in(&ASealed);
    in.open(QIODevice::ReadWrite);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    DecryptAndDecompressGZIP(in, out, AKey);
    return out.buffer();
}

TEST(GzipStreamTest, RoundTripsForEveryKeyAndSize) {
    TempFolder dir;
    const QString keys[] = {QString(), QStringLiteral("k"),
                            QStringLiteral("Cl") + QChar(0xE9) + QStringLiteral("Secr3t")};
    const QByteArray texts[] = {QByteArray(), QByteArray("<a/>"), longText()};
    for (const QString& key : keys) {
        for (const QByteArray& text : texts) {
            EXPECT_EQ(opened(sealed(text, key), key), text) << key.toStdString() << " " << text.size();

            const QString path = dir.file(QStringLiteral("config.mo"));
            QByteArray source = text;
            QBuffer in(&source);
            in.open(QIODevice::ReadOnly);
            EncryptAndCompressGZIP(in, path, key);
            QBuffer out;
            out.open(QIODevice::ReadWrite);
            DecryptAndDecompressGZIP(path, out, key);
            EXPECT_EQ(out.buffer(), text) << key.toStdString() << " " << text.size();
        }
    }
}

TEST(GzipStreamTest, EmptyKeyGivesAPlainGzipFileThatGzipReads) {
    TempFolder dir;
    const QByteArray text = longText();
    const QString path = dir.file(QStringLiteral("plain.gz"));
    QByteArray source = text;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    EncryptAndCompressGZIP(in, path, QString());

    const QByteArray bytes = readFile(path);
    ASSERT_GT(bytes.size(), 20);
    EXPECT_EQ(bytes.left(3), QByteArray("\x1F\x8B\x08"));
    EXPECT_TRUE(bytes[3] & 0x08); // the member has a name
    EXPECT_EQ(bytes.mid(10, 12), QByteArray("..\\Stream.0\0", 12));

    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    ASSERT_TRUE(gzip.waitForFinished(30000));
    EXPECT_EQ(gzip.exitCode(), 0);
    EXPECT_EQ(gzip.readAllStandardOutput(), text);
}

// Known answers from an independent implementation: Python's gzip module (member "..\\Stream.0",
// time 0) XOR-ed with the key's code page bytes opens here; what is sealed here, XOR-ed back and
// decompressed by Python, is the text again.
TEST(GzipStreamTest, AgreesWithAnIndependentImplementation) {
    const QString key = QStringLiteral("Cl") + QChar(0xE9) + QStringLiteral("Secr3t");
    const QByteArray text = QByteArray("<Analysis><Title>Caf\xE9 check</Title></Analysis>");
    const QByteArray fromPython = QByteArray::fromHex(
        "5ce7e15b6563723376bc42c70f36170056152e42d953d612be78b8ea40277fd3d07bfa588a255c202b2f099ae4dffd73cf08"
        "c07d22c592eb4252656c6886266d6ce953");
    EXPECT_EQ(opened(fromPython, key), text);

    TempFolder dir;
    const QString path = dir.file(QStringLiteral("sealed.mo"));
    writeFile(path, sealed(text, key));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral(
                      "import gzip,sys; k='Cl\\xe9Secr3t'.encode('cp1252'); d=open(sys.argv[1],'rb').read(); "
                      "sys.stdout.buffer.write(gzip.decompress(bytes(b ^ k[i % len(k)] for i, b in "
                      "enumerate(d))))"),
                  path});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput(), text);
}

TEST(GzipStreamTest, WrongKeysAndDamagedDataRaise) {
    const QByteArray text = longText();
    const QByteArray withKey = sealed(text, QStringLiteral("right"));
    EXPECT_NE(withKey.left(2), QByteArray("\x1F\x8B")); // the header is scrambled too
    EXPECT_THROW(opened(withKey, QStringLiteral("wrong")), orvo::Exception);
    EXPECT_THROW(opened(withKey, QString()), orvo::Exception);

    const QByteArray plain = sealed(text, QString());
    QByteArray flipped = plain;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    QByteArray badCrc = plain;
    badCrc[badCrc.size() - 6] = static_cast<char>(badCrc[badCrc.size() - 6] ^ 0x01);
    const QByteArray damaged[] = {plain.left(plain.size() / 2),
                                  plain.left(plain.size() - 4),
                                  flipped,
                                  badCrc,
                                  QByteArray("not gzip at all"),
                                  QByteArray()};
    for (const QByteArray& bytes : damaged)
        EXPECT_THROW(opened(bytes, QString()), orvo::Exception) << bytes.size();

    TempFolder dir;
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    EXPECT_THROW(DecryptAndDecompressGZIP(dir.file(QStringLiteral("missing.mo")), out, QString()),
                 orvo::Exception);
}

TEST(GzipStreamTest, EncodeAndDecodePositions) {
    QByteArray data("abcdef");
    QBuffer stream(&data);
    stream.open(QIODevice::ReadWrite);
    stream.seek(3);
    EncodeStream(stream, QStringLiteral("K")); // from the start, whatever the position
    EXPECT_EQ(stream.pos(), 6);
    EXPECT_EQ(data, QByteArray("\x2A\x29\x28\x2F\x2E\x2D"));

    stream.seek(2); // from the position on, the key starting again at its first byte
    DecodeStream(stream, QStringLiteral("K"));
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(data, QByteArray("\x2A\x29"
                               "cdef"));
}

} // namespace

#pragma once
// gzip-compressed, XOR-scrambled streams: the form in which configuration files are kept. The
// gzip stream (one member, named "..\Stream.0") is XOR-ed byte by byte with the key, the key being
// the caller's text in the 8-bit code page; an empty key leaves a plain gzip stream. Memory
// streams are QBuffers (their bytes are changed in place); text streams are any seekable device.
// Errors raise orvo::Exception.
#include <QBuffer>
#include <QString>

// XOR of the whole stream from position 0; the position is left at the end.
void EncodeStream(QBuffer& AStream, const QString& AKey);
// XOR from the current position to the end; the position is then set to 0.
void DecodeStream(QBuffer& AStream, const QString& AKey);

// The whole source gzip-compressed into the destination, both from position 0.
void CompressStreamGZIP(QIODevice& ASource, QBuffer& ADestination);
// The first member of the gzip stream in the source, written into the destination from position 0.
// Data that is not a complete, intact gzip stream raises.
void DecompressStreamGZIP(QBuffer& ASource, QIODevice& ADestination);

void EncryptAndCompressGZIP(QIODevice& ASource, QBuffer& ADestination, const QString& AKey);
// The result replaces the file in one step.
void EncryptAndCompressGZIP(QIODevice& ASource, const QString& AFileName, const QString& AKey);

void DecryptAndDecompressGZIP(QBuffer& ASource, QIODevice& ADestination, const QString& AKey);
void DecryptAndDecompressGZIP(const QString& AFileName, QIODevice& ADestination, const QString& AKey);

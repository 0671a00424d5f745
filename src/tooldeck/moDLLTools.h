#pragma once
// Reads the names a shared library exports from the file itself, without loading it (no code of
// the library runs). The file may be anything a user dropped into the program folder, so every
// table is checked against the file before it is read.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Appends the library's exported names (defined, global or weak, visible symbols of its dynamic
// symbol table) in table order. Raises orvo::Exception with a readable message when the file does
// not exist ("ListDLLExports: DLL %s does not exist!"), is no regular file, is no ELF file, has
// no dynamic symbol table or a damaged one. With AOnlyName, only exports of exactly that name are
// appended (the plug-in scan asks for "GetPlugin" and so skips building thousands of strings).
void ListDLLExportsEx(const QString& AFilename, QStringList& AList, const QByteArray& AOnlyName = {});

// The same for an image held in memory (the fuzz target drives this form).
void ListDLLExportsFromMemory(const QByteArray& AImage, QStringList& AList, const QByteArray& AOnlyName = {});

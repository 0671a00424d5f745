#pragma once
// Program folders for ToolDeck tests: fixture libraries copied into a temporary folder that stands
// in for the program's folder, and the event lines the test plug-ins write.
#include "TestSupport.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>

// Readable values in test failure messages.
inline void PrintTo(const QString& AText, std::ostream* AStream) {
    *AStream << '"' << AText.toStdString() << '"';
}
inline void PrintTo(const QStringList& AList, std::ostream* AStream) {
    *AStream << "{ ";
    for (const QString& text : AList)
        *AStream << '"' << text.toStdString() << "\" ";
    *AStream << '}';
}

namespace orvo::test::tooldeck {

// The built fixture library "<name>.so".
QString fixturePath(const QString& AName);

// A temporary program folder; the application folder points at it while the object lives, and the
// test plug-ins write their events into a file beside it.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    QString path() const { return FFolder.path(); }
    // Copies a fixture in (as "<fixture>.so" unless another name is given); returns the full path.
    QString add(const QString& AFixture, const QString& AAsName = {});
    QString addBytes(const QString& AName, const QByteArray& ABytes);
    QString eventsFile() const { return FEvents.file(QStringLiteral("events.txt")); }
    // The events written so far, "<library file> <event>".
    QStringList events() const;
    // Only the events of one library file, without its name.
    QStringList events(const QString& ALibraryFile) const;

private:
    TempFolder FFolder;
    TempFolder FEvents;
    std::optional<ScopedEnv> FEnv;
};

// True when the library at this path is mapped into this process (never opens the file).
bool isLoaded(const QString& APath);

} // namespace orvo::test::tooldeck

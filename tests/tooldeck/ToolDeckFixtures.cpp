#include "ToolDeckFixtures.h"

#include "platform/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvo::test::tooldeck {

QString fixturePath(const QString& AName) {
    return QDir(QStringLiteral(TOOLDECK_FIXTURE_DIR)).filePath(AName + QStringLiteral(".so"));
}

ProgramFolder::ProgramFolder() {
    FEnv.emplace("TOOLDECK_TEST_EVENTS", eventsFile());
    orvo::appfolder::setApplicationFolder(path());
}

ProgramFolder::~ProgramFolder() {
    orvo::appfolder::setApplicationFolder({});
}

QString ProgramFolder::add(const QString& AFixture, const QString& AAsName) {
    const QString target = FFolder.file(AAsName.isEmpty() ? AFixture + QStringLiteral(".so") : AAsName);
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QFile::copy(fixturePath(AFixture), target))
        throw std::runtime_error("cannot copy fixture " + AFixture.toStdString());
    return target;
}

QString ProgramFolder::addBytes(const QString& AName, const QByteArray& ABytes) {
    const QString target = FFolder.file(AName);
    writeFile(target, ABytes);
    return target;
}

QStringList ProgramFolder::events() const {
    if (!QFile::exists(eventsFile()))
        return {};
    return QString::fromUtf8(readFile(eventsFile())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList ProgramFolder::events(const QString& ALibraryFile) const {
    QStringList result;
    const QString prefix = ALibraryFile + QLatin1Char(' ');
    for (const QString& line : events())
        if (line.startsWith(prefix))
            result << line.mid(prefix.size());
    return result;
}

bool isLoaded(const QString& APath) {
    // The map list, not dlopen(RTLD_NOLOAD): that still opens the file, and blocks on a FIFO.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray suffix = ' ' + QFile::encodeName(APath);
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.endsWith(suffix))
            return true;
    return false;
}

} // namespace orvo::test::tooldeck

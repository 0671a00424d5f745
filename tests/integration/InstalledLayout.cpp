#include "InstalledLayout.h"

#include "StandinTestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::test {

namespace {
const char* const kChildOut = "ORVO_INSTALLED_CHILD_OUT";
const char* const kChildProgram = "ORVO_INSTALLED_CHILD_PROGRAM";

void setMode(const QString& APath, mode_t AMode) {
    EXPECT_EQ(::chmod(QFile::encodeName(APath).constData(), AMode), 0) << APath.toStdString();
}

// The folder and every folder below it.
QStringList foldersOf(const QString& ARoot) {
    QStringList folders{ARoot};
    QDirIterator it(ARoot, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    return folders;
}
} // namespace

InstalledLayout::InstalledLayout()
    : FProgram(FShared.file(QStringLiteral("bin"))), FState(FShared.file(QStringLiteral("state"))),
      FSettings(FShared.file(QStringLiteral("tools.ini"))),
      FRegistry(FShared.file(QStringLiteral("orvo.reg"))) {
    setMode(FShared.path(), 0755);
    EXPECT_TRUE(QDir().mkpath(FProgram));
    EXPECT_TRUE(QDir().mkpath(FState));
    setMode(FState, 0777);
}

InstalledLayout::~InstalledLayout() {
    for (const QString& folder : foldersOf(FProgram))
        ::chmod(QFile::encodeName(folder).constData(), 0755);
}

void InstalledLayout::writeSettings(const QByteArray& AText) {
    writeFile(FSettings, AText);
    setMode(FSettings, 0644);
}

void InstalledLayout::writeRegistry(StandinEnv& AServer, const QString& ADatabase) {
    const QByteArray previous = qgetenv("ORVO_REGISTRY_FILE");
    AServer.useAsOrvoRegistry(FRegistry, ADatabase);
    qputenv("ORVO_REGISTRY_FILE", previous);
    setMode(FRegistry, 0644);
}

void InstalledLayout::seal() {
    const QStringList folders = foldersOf(FProgram);
    // The deepest first: a folder made read-only before its subfolders would still let them change.
    for (auto it = folders.crbegin(); it != folders.crend(); ++it)
        setMode(*it, 0555);
}

QStringList InstalledLayout::programFolderListing() const {
    QStringList listing;
    QDirIterator it(FProgram, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        listing << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    listing.sort();
    return listing;
}

QProcessEnvironment InstalledLayout::environment(const QString& AChildOut) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVO_TOOLS_CONFIG"), FSettings);
    environment.insert(QStringLiteral("ORVO_REGISTRY_FILE"), FRegistry);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), FState);
    environment.insert(QStringLiteral("HOME"), FState);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QString::fromLatin1(kChildOut), AChildOut);
    environment.insert(QString::fromLatin1(kChildProgram), FProgram);
    return environment;
}

InstalledLayout::ChildRun InstalledLayout::runAsUser(const QString& AProgram, const QStringList& AArguments,
                                                     const QProcessEnvironment& AEnvironment,
                                                     int ATimeoutMs) {
    QProcess child;
    child.setProcessEnvironment(AEnvironment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        // An ordinary user ("nobody"), as a store's staff run the program.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(97);
    });
    child.start(AProgram, AArguments);
    ChildRun run;
    if (!child.waitForFinished(ATimeoutMs)) {
        child.kill();
        child.waitForFinished();
    } else if (child.exitStatus() == QProcess::NormalExit) {
        run.exitCode = child.exitCode();
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}

InstalledLayout::ChildRun InstalledLayout::runChild(const QString& AFilter, const QProcessEnvironment& AExtra,
                                                    int ATimeoutMs) const {
    const QString out = QDir(FState).filePath(QStringLiteral("child.txt"));
    QFile::remove(out);
    QProcessEnvironment environment = this->environment(out);
    environment.insert(AExtra);
    ChildRun run = runAsUser(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("--gtest_filter=") + AFilter}, environment, ATimeoutMs);
    if (QFileInfo(out).isFile())
        run.seen = QString::fromUtf8(readFile(out)).split(u'\n');
    return run;
}

InstalledLayout::ChildRun
InstalledLayout::runUnattended(const QString& AProgram, const QStringList& AArguments, int ATimeoutMs) const {
    QProcessEnvironment environment = this->environment({});
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", kChildOut, kChildProgram})
        environment.remove(QString::fromLatin1(name));
    return runAsUser(QDir(FProgram).filePath(AProgram), AArguments, environment, ATimeoutMs);
}

bool InstalledLayout::inChild() {
    return !qEnvironmentVariableIsEmpty(kChildOut);
}

QString InstalledLayout::childProgramFolder() {
    return qEnvironmentVariable(kChildProgram);
}

QString InstalledLayout::childOutputFile() {
    return qEnvironmentVariable(kChildOut);
}

} // namespace orvo::test

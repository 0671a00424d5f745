#pragma once
// A store's installation for end-to-end tests: the program folder as the package installs it
// (owned by root, read-only), a writable state folder, the installation's settings and registry
// files, and a child process of the running test program that runs one test of its own in that
// layout as an ordinary user ("nobody" when the tests run as root) under a German locale.
//
// The parent test builds the layout and calls runChild() with a filter naming the child's test; the
// child test skips itself unless inChild(), and writes what it saw to childOutputFile().
#include "TestSupport.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace orvo::test {

class StandinEnv;

class InstalledLayout {
public:
    InstalledLayout();
    ~InstalledLayout(); // makes the folders writable again, so that they can be removed
    InstalledLayout(const InstalledLayout&) = delete;
    InstalledLayout& operator=(const InstalledLayout&) = delete;

    QString programFolder() const { return FProgram; }
    QString stateFolder() const { return FState; }
    // A file in the layout's own folder, which every user can read.
    QString file(const QString& AName) const { return FShared.file(AName); }

    // The settings file of the installation (readable by all).
    void writeSettings(const QByteArray& AText);
    // The registry file whose product connection string opens ADatabase on the server (readable by
    // all); this process's own registry file stays as it was.
    void writeRegistry(StandinEnv& AServer, const QString& ADatabase);
    // Makes the program folder and every folder in it read-only, as installed.
    void seal();
    // Every file and folder below the program folder with its size and modification time: a
    // run that leaves the folder untouched leaves this list as it was.
    QStringList programFolderListing() const;

    struct ChildRun {
        int exitCode = -1; // -1: it did not end in time
        QString output;    // standard output and error
        QStringList seen;  // the lines the child wrote to its output file
    };
    // Runs the tests of this program that match AFilter in the layout, with AExtra added to the
    // environment.
    ChildRun runChild(const QString& AFilter, const QProcessEnvironment& AExtra = {},
                      int ATimeoutMs = 180000) const;

    // Runs a program of the program folder the way the scheduler starts it: the same user, locale
    // and files as runChild(), without a display.
    ChildRun runUnattended(const QString& AProgram, const QStringList& AArguments,
                           int ATimeoutMs = 180000) const;

    // In the child: whether this process is one, its program folder and where it writes what it saw.
    static bool inChild();
    static QString childProgramFolder();
    static QString childOutputFile();

private:
    QProcessEnvironment environment(const QString& AChildOut) const;
    static ChildRun runAsUser(const QString& AProgram, const QStringList& AArguments,
                              const QProcessEnvironment& AEnvironment, int ATimeoutMs);

    TempFolder FShared;
    QString FProgram;
    QString FState;
    QString FSettings;
    QString FRegistry;
};

} // namespace orvo::test

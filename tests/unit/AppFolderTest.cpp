// Where the programs write their own files: beside the executable when that folder can be
// written, else in the user's state folder, said once.
#include "platform/AppFolder.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvo;

namespace {

struct Outcome {
    QString folder;
    QByteArray errors;
};

// Asks twice for the writable folder as an ordinary user: root may write anywhere, so under root
// the question is asked in a child process that has given up root for "nobody".
Outcome askAsOrdinaryUser(const test::TempFolder& scratch) {
    const QString answer = scratch.file(QStringLiteral("answer.txt"));
    const QString errors = scratch.file(QStringLiteral("errors.txt"));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const int err = ::open(QFile::encodeName(errors).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (err < 0 || ::dup2(err, 2) < 0)
            ::_exit(4);
        const QByteArray first = QFile::encodeName(appfolder::writableFolder());
        const QByteArray second = QFile::encodeName(appfolder::writableFolder());
        const int out = ::open(QFile::encodeName(answer).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || first != second ||
            ::write(out, first.constData(), size_t(first.size())) != first.size())
            ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return {QString::fromLocal8Bit(test::readFile(answer)), test::readFile(errors)};
}

} // namespace

TEST(AppFolder, ProgramFolderWhenWritableElseTheUsersStateFolder) {
    test::TempFolder program, state, scratch;
    // Everyone may write the scratch and state folders; the program folder is read-only for all.
    ::chmod(QFile::encodeName(scratch.path()).constData(), 0777);
    ::chmod(QFile::encodeName(state.path()).constData(), 0777);
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    appfolder::setApplicationFolder(program.path());

    ::chmod(QFile::encodeName(program.path()).constData(), 0777);
    const Outcome writable = askAsOrdinaryUser(scratch);
    EXPECT_EQ(writable.folder, program.path());
    EXPECT_TRUE(writable.errors.isEmpty()) << writable.errors.toStdString();

    ::chmod(QFile::encodeName(program.path()).constData(), 0555);
    const Outcome readOnly = askAsOrdinaryUser(scratch);
    EXPECT_EQ(readOnly.folder, state.path() + QStringLiteral("/orvo"));
    EXPECT_TRUE(QDir(readOnly.folder).exists());
    // Said once, naming both folders.
    EXPECT_EQ(readOnly.errors.count('\n'), 1) << readOnly.errors.toStdString();
    EXPECT_TRUE(readOnly.errors.contains(QFile::encodeName(program.path())));
    EXPECT_TRUE(readOnly.errors.contains(QFile::encodeName(readOnly.folder)));

    ::chmod(QFile::encodeName(program.path()).constData(), 0755);
    appfolder::setApplicationFolder({});
    qunsetenv("XDG_STATE_HOME");
}

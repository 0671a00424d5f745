#pragma once
// The rescue tool's tests: one stand-in server with the sample database "kxSQL" for the suite, the
// product's registry file pointing at it, message boxes answered by the test, and a driver that
// clicks an operation button of the main window and waits until the operation has ended.
#include "StandinTestEnv.h"

#include "dialogs/moAPIMessageBox.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

class TfrmMain;
class QPushButton;
class TmoBaseDatabaseThread;
class TOrvoDatabaseCopyThread;

#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString& AValue, std::ostream* AStream) {
    *AStream << '"' << AValue.toStdString() << '"';
}

namespace orvo::test {

class RescueEnv : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    StandinEnv& env() { return *StandinEnv::current(); }
    std::unique_ptr<OdbcClient> admin() { return env().odbc(); }
    // Runs a statement as the administrator and fails the test when it fails.
    void exec(const QString& sql);
    // DROP DATABASE once the sessions of closed connections are gone from the server (a client's
    // disconnect reaches the server a moment after the client returns).
    void dropDatabase(const QString& quotedName);
    long long scalar(const QString& sql);
    QString stateOf(const QString& database);
    // Points the product's connection string at the database (the suite starts with kxSQL, as a
    // store has it).
    void connectOrvoTo(const QString& ADatabase);
    // Replaces the Orvo database with a fresh sample of the given size.
    void freshOrvoDatabase(qint64 rows = 50);

    // Message boxes: every box is recorded; the answer comes from the function (default: the first
    // button).
    void answerBoxes(std::function<int(const MessageBoxRequest&)> AAnswer);
    QList<MessageBoxRequest> boxes() const;

    // Calls AFill with the next modal dialog once it is open (a settings dialog the click opens).
    void onModalDialog(std::function<void(QWidget*)> AFill);

    // Clicks the button on the window and waits (up to the timeout) until the operation has ended
    // and its "Complete" box was shown; answers the lines of the log screen, oldest first.
    QStringList runOperation(TfrmMain& AWindow, const QString& AButton, int ATimeoutSeconds = 120);

    // The blank database's files made by the stand-in, in a folder of their own; attachBlank
    // attaches them under the name.
    QString blankFiles(const QString& AName);
    void attachBlank(const QString& AName);

    // Runs an operation's thread without the window (its log lines are what the window's log screen
    // shows); answers the lines. AOnLine sees each line on the thread as it is logged, AWhileRunning
    // runs on the test's thread once the thread has started.
    QStringList runWorker(TmoBaseDatabaseThread& AThread, std::function<void(const QString&)> AOnLine = {},
                          std::function<void()> AWhileRunning = {});
    // The copy of ASource into the attached blank database ABlank; AAsked tells whether it asked to
    // make the copy the primary database, answered with AAnswer.
    QStringList runThread(const QString& ASource, const QString& ABlank, bool* AAsked = nullptr,
                          int AAnswer = IDNO, std::function<void(TOrvoDatabaseCopyThread&)> AConfigure = {},
                          std::function<void(const QString&)> AOnLine = {},
                          std::function<void()> AWhileRunning = {});

private:
    std::unique_ptr<TempFolder> FScratch;
    mutable std::mutex FMutex;
    QList<MessageBoxRequest> FBoxes;
    std::function<int(const MessageBoxRequest&)> FAnswer;
};

// Whether the log has exactly this line.
bool containsLine(const QStringList& ALines, const QString& ALine);

} // namespace orvo::test

#include "RescueTestEnv.h"

#include "FLogScreen.h"
#include "FMain.h"
#include "InstalledLayout.h"
#include "moOrvoDatabaseDataCopyThread.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace orvo::test {

namespace {
std::unique_ptr<TempFolder> gRegistryFolder;
}

void RescueEnv::SetUpTestSuite() {
    // A child of an installed-layout test uses the server of its parent, through the registry file.
    if (InstalledLayout::inChild())
        return;
    // A store's configuration: the server's login is "orvo", and the product's connection string
    // opens the store's own database.
    StandinEnv& e = StandinEnv::start(50, QStringLiteral("orvo"));
    gRegistryFolder = std::make_unique<TempFolder>();
    e.useAsOrvoRegistry(gRegistryFolder->file(QStringLiteral("orvo.reg")), QStringLiteral("kxSQL"));
}

void RescueEnv::TearDownTestSuite() {
    StandinEnv::stop();
    gRegistryFolder.reset();
}

void RescueEnv::SetUp() {
    SetMessageBoxHook([this](const MessageBoxRequest& r) {
        std::function<int(const MessageBoxRequest&)> answer;
        {
            std::lock_guard lock(FMutex);
            FBoxes << r;
            answer = FAnswer;
        }
        if (answer)
            return answer(r);
        return (r.flags & 0x0F) == MB_YESNO ? IDYES : IDOK;
    });
}

void RescueEnv::TearDown() {
    SetMessageBoxHook({});
}

namespace {
QString messagesOf(const OdbcResult& r) {
    QStringList lines;
    for (const auto& d : r.diagnostics)
        lines << QStringLiteral("%1 %2").arg(d.native).arg(d.text);
    return lines.join(u'\n');
}
} // namespace

void RescueEnv::exec(const QString& sql) {
    const OdbcResult r = admin()->exec(sql);
    ASSERT_TRUE(r.ok) << sql.toStdString() << "\n" << messagesOf(r).toStdString();
}

void RescueEnv::dropDatabase(const QString& quotedName) {
    const QString sql = QStringLiteral("DROP DATABASE %1").arg(quotedName);
    OdbcResult last;
    const bool dropped = orvo::test::waitUntil(
        [&] {
            last = admin()->exec(sql);
            return last.ok || !last.hasMessage(3702); // 3702: still in use
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(dropped && last.ok) << sql.toStdString() << "\n" << messagesOf(last).toStdString();
}

long long RescueEnv::scalar(const QString& sql) {
    const OdbcResult r = admin()->exec(sql);
    return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
}

QString RescueEnv::stateOf(const QString& database) {
    const OdbcResult r =
        admin()->exec(QStringLiteral("SELECT state_desc FROM sys.databases WHERE name = '%1'").arg(database));
    return r.rows.empty() ? QString() : r.rows[0][0].toString();
}

void RescueEnv::connectOrvoTo(const QString& ADatabase) {
    env().useAsOrvoRegistry(gRegistryFolder->file(QStringLiteral("orvo.reg")), ADatabase);
}

void RescueEnv::freshOrvoDatabase(qint64 rows) {
    auto db = admin();
    if (!stateOf(QStringLiteral("kxSQL")).isEmpty()) {
        // Online and open to all first: a dropped offline database would leave its files behind.
        db->exec(QStringLiteral("EXEC sp_standin_set_state 'kxSQL', 'ONLINE'"));
        db->exec(QStringLiteral("ALTER DATABASE kxSQL SET MULTI_USER WITH ROLLBACK IMMEDIATE"));
        const OdbcResult dropped = db->exec(QStringLiteral("DROP DATABASE kxSQL"));
        ASSERT_TRUE(dropped.ok) << messagesOf(dropped).toStdString();
    }
    const OdbcResult r = db->exec(QStringLiteral("EXEC sp_standin_create_sample 'kxSQL', %1").arg(rows));
    ASSERT_TRUE(r.ok) << messagesOf(r).toStdString();
}

void RescueEnv::answerBoxes(std::function<int(const MessageBoxRequest&)> AAnswer) {
    std::lock_guard lock(FMutex);
    FAnswer = std::move(AAnswer);
}

QList<MessageBoxRequest> RescueEnv::boxes() const {
    std::lock_guard lock(FMutex);
    return FBoxes;
}

void RescueEnv::onModalDialog(std::function<void(QWidget*)> AFill) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, AFill] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            AFill(dialog);
        }
    });
    timer->start();
}

QStringList RescueEnv::runOperation(TfrmMain& AWindow, const QString& AButton, int ATimeoutSeconds) {
    auto* button = AWindow.findChild<QPushButton*>(AButton);
    EXPECT_NE(button, nullptr) << AButton.toStdString();
    if (!button)
        return {};
    auto completes = [this] {
        int n = 0;
        for (const MessageBoxRequest& r : boxes())
            n += r.caption == QLatin1String("Integrity Check") && r.text == QLatin1String("Complete") ? 1 : 0;
        return n;
    };
    const int before = completes();
    button->click();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ATimeoutSeconds);
    while (AWindow.Running() || completes() == before) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the operation did not end in time";
            break;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_EQ(completes(), before + (AWindow.Running() ? 0 : 1));
    return GlobalLogScreen ? GlobalLogScreen->MessagesText().split(u'\n') : QStringList{};
}

QString RescueEnv::blankFiles(const QString& AName) {
    if (!FScratch)
        FScratch = std::make_unique<TempFolder>();
    const QString dir = FScratch->file(QStringLiteral("blank-") + AName);
    QDir(dir).removeRecursively(); // the stand-in's catalog there would still list the database
    QDir().mkpath(dir);
    QProcess p;
    p.start(StandinServer::binaryPath(),
            {QStringLiteral("--data"), dir, QStringLiteral("--create-blank"), AName});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    return dir;
}

void RescueEnv::attachBlank(const QString& AName) {
    const QString dir = blankFiles(AName);
    QString ident = AName;
    QString path = dir + QLatin1Char('/') + AName;
    ident.replace(QLatin1String("]"), QLatin1String("]]"));
    path.replace(QLatin1String("'"), QLatin1String("''"));
    exec(QStringLiteral("CREATE DATABASE [%1] ON (FILENAME = '%2.mdf'), (FILENAME = '%2_log.ldf') FOR ATTACH")
             .arg(ident, path));
}

QStringList RescueEnv::runWorker(TmoBaseDatabaseThread& AThread, std::function<void(const QString&)> AOnLine,
                                 std::function<void()> AWhileRunning) {
    std::mutex mutex;
    QStringList lines;
    AThread.LogMessage = [&](orvo::TThread*, TMessageEventType, const QString& AMessage) {
        {
            std::lock_guard lock(mutex);
            lines << AMessage;
        }
        if (AOnLine)
            AOnLine(AMessage);
    };
    AThread.Start();
    if (AWhileRunning)
        AWhileRunning();
    AThread.WaitFor();
    AThread.LogMessage = nullptr;
    return lines;
}

QStringList RescueEnv::runThread(const QString& ASource, const QString& ABlank, bool* AAsked, int AAnswer,
                                 std::function<void(TOrvoDatabaseCopyThread&)> AConfigure,
                                 std::function<void(const QString&)> AOnLine,
                                 std::function<void()> AWhileRunning) {
    TOrvoDatabaseCopyThread thread;
    thread.SetBlankDatabaseMode(TBlankDatabaseMode::bdmAttached);
    thread.SetSourceDatabaseName(ASource);
    thread.SetBlankDatabaseName(ABlank);
    if (AConfigure)
        AConfigure(thread);
    thread.AskQuestion = [AAsked, AAnswer](const QString&, const QString&, std::uint8_t, int) {
        if (AAsked)
            *AAsked = true;
        return AAnswer;
    };
    return runWorker(thread, std::move(AOnLine), std::move(AWhileRunning));
}

bool containsLine(const QStringList& ALines, const QString& ALine) {
    return ALines.contains(ALine);
}

} // namespace orvo::test

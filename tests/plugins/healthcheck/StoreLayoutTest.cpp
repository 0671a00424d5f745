// The analysis window as a store runs it: installed in a program folder the user cannot write, run
// by an ordinary user (the test gives up root in the child process it starts), under a German
// locale, with the product's connection string from the registry file. The report goes to the
// user's state folder and the e-mail carries it.
#include "HealthCheckTestEnv.h"

#include "FMain.h"
#include "moOrvoAnalysisEmail.h"
#include "moOrvoAnalysisTypes.h"

#include "platform/AppFolder.h"
#include "platform/Settings.h"

#include "InstalledLayout.h"
#include "PyFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvo;

namespace {
const QString kChosen = QStringLiteral("[STOCK] Negative stock counts");
} // namespace

// The child's part: started by the test below as another user; without its environment it has
// nothing to do.
TEST(HealthCheckInstalledChild, RunsTheWindowAndWritesWhatItSaw) {
    if (!test::InstalledLayout::inChild())
        GTEST_SKIP() << "runs only as the child of HealthCheckInstalled.ReadOnlyProgramFolderOrdinaryUser";
    appfolder::setApplicationFolder(test::InstalledLayout::childProgramFolder());
    TfrmMain::SetReportOpener([](const QString&) { return QString(); });
    TfrmMain window;
    window.show();
    auto* list = window.findChild<QListWidget*>(QStringLiteral("lvwAnalysis"));
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(list->item(i)->text() == kChosen ? Qt::Checked : Qt::Unchecked);
    auto* button = window.findChild<QPushButton*>(QStringLiteral("btnIntegrityCheck"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 120000));
    QCoreApplication::processEvents();
    const QStringList seen = {
        QString::number(::geteuid()), window.OutputFileName(),
        window.findChild<QLabel*>(QStringLiteral("lblInfo"))->text(),
        window.findChild<QLabel*>(QStringLiteral("lblResult"))->text().replace(u'\n', QLatin1String(" | "))};
    test::writeFile(test::InstalledLayout::childOutputFile(), seen.join(u'\n').toUtf8());
}

TEST(HealthCheckInstalled, ReadOnlyProgramFolderOrdinaryUser) {
    test::HealthCheckEnv& env = test::HealthCheckEnv::get();
    test::HttpsFixture https;
    ASSERT_TRUE(https.ok()) << https.error().toStdString();
    test::InstalledLayout layout;
    // The program folder as the package installs it: the definitions beside the program, read-only.
    const QString program = layout.programFolder();
    const QString analysis = QDir(program).filePath(QStringLiteral("Analysis"));
    ASSERT_TRUE(QDir().mkpath(analysis));
    for (const QString& file : env.starterFiles())
        ASSERT_TRUE(QFile::copy(file, QDir(analysis).filePath(QFileInfo(file).fileName())));
    layout.seal();
    const QString state = layout.stateFolder();
    const QString ca = layout.file(QStringLiteral("ca.pem"));
    ASSERT_TRUE(QFile::copy(https.certificateFile(), ca));
    ASSERT_EQ(::chmod(QFile::encodeName(ca).constData(), 0644), 0);
    // The settings file and the registry file of the installation.
    layout.writeSettings(
        QStringLiteral("[Orvo]\nQVTCipherKey=%1\n\n[HealthCheck]\nDefinitionPassPhrase=%2\n"
                       "ReportingMailbox=reports@orvo.example\nHelpDeskMailbox=desk@orvo.example\n\n"
                       "[SendGrid]\nURL=%3\nUser=orvo\nApiKey=SG.secret\nCaFile=%4\n")
            .arg(QLatin1String(test::SampleCipherKey), test::kTestPassPhrase,
                 https.url(QStringLiteral("/api/")), ca)
            .toUtf8());
    layout.writeRegistry(env.standin(), QStringLiteral("kxSQL"));

    const int before = https.requestCount();
    const test::InstalledLayout::ChildRun child =
        layout.runChild(QStringLiteral("HealthCheckInstalledChild.*"));
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();

    const QStringList& seen = child.seen;
    ASSERT_EQ(seen.size(), 4) << child.output.toStdString();
    EXPECT_NE(seen[0], QStringLiteral("0")); // not root
    // Not the program folder: the user's state folder.
    const QString report = seen[1];
    EXPECT_TRUE(report.startsWith(state + QStringLiteral("/orvo/_"))) << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral(".htm")));
    EXPECT_TRUE(QDir(program).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(seen[2], QStringLiteral("Complete"));
    EXPECT_EQ(seen[3], QStringLiteral("Report written to %1 | E-mail accepted by the service: "
                                      "{\"message\":\"success\"}")
                           .arg(report));
    const QString page = QString::fromLatin1(test::readFile(report));
    EXPECT_TRUE(page.contains(QStringLiteral("<h4>Negative stock counts</h4>"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("    <td>-4</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"td_noborder\">Medlow Pizza</td>")));
    ASSERT_EQ(https.requestCount(), before + 1);
    EXPECT_TRUE(https.body(before + 1).contains(QFileInfo(report).fileName().toUtf8())); // the attachment
}

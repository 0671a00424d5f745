// The scheduler against a recording stand-in for systemd-run and systemctl.
#include "backupcourier/moUploaderScheduler.h"
#include "platform/AppFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Settings.h"

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace orvo;

namespace {

// A tool that appends "start", its arguments (one a line) and "end" to a record file, taking a
// little time in between, then fails with FAKE_EXIT (and a message) when that is set.
const char* kFakeTool = R"(#!/bin/sh
rec="$(dirname "$0")/record.txt"
echo start >> "$rec"
for a in "$@"; do printf '%s\n' "$a" >> "$rec"; done
sleep 0.2
echo end >> "$rec"
code=$(cat "$(dirname "$0")/exit.txt" 2>/dev/null || echo 0)
if [ "$code" != 0 ]; then echo "Unit OrvoDBUploader.timer not loaded." >&2; fi
exit "$code"
)";

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override {
        FTool = FTemp.file(QStringLiteral("fake tool"));
        test::writeFile(FTool, kFakeTool);
        QFile::setPermissions(FTool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        settings::setOverride(QStringLiteral("Scheduler/SystemdRun"), FTool);
        settings::setOverride(QStringLiteral("Scheduler/Systemctl"), FTool);
    }
    void TearDown() override { settings::clearOverrides(); }

    QStringList record() const {
        return QString::fromUtf8(test::readFile(FTemp.file(QStringLiteral("record.txt"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void exitWith(int code) {
        test::writeFile(FTemp.file(QStringLiteral("exit.txt")), QByteArray::number(code));
    }

    test::TempFolder FTemp;
    QString FTool;
};

// The user name as the system's own tool reports it.
static QString whoAmI() {
    QProcess id;
    id.start(QStringLiteral("id"), {QStringLiteral("-un")});
    id.waitForFinished(10000);
    return QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
}

TEST_F(Scheduler, CreatesAOneShotJobForTheExecutableWithSpacesAtTheLocalTime) {
    debugoutput::Capture capture;
    const QString exe = QStringLiteral("/opt/orvo tools/Backup \"Courier\"");
    const QDateTime at(QDate::currentDate(), QTime(23, 0));
    EXPECT_EQ(CreateScheduleFor(exe, at), 0);
    const QStringList expected = {
        QStringLiteral("start"),
        QStringLiteral("--unit=OrvoDBUploader"),
        QStringLiteral("--description=Orvo database upload"),
        QStringLiteral("--on-calendar=") + QDate::currentDate().toString(Qt::ISODate) +
            QStringLiteral(" 23:00:00"),
        QStringLiteral("--timer-property=AccuracySec=1s"),
        QStringLiteral("--timer-property=RemainAfterElapse=no"),
        QStringLiteral("--uid=") + whoAmI(),
        QStringLiteral("--collect"),
        QStringLiteral("--"),
        exe,
        QStringLiteral("-scheduled"),
        QStringLiteral("end"),
    };
    EXPECT_EQ(record(), expected);
    EXPECT_EQ(capture.count(QStringLiteral("[moUploaderScheduler.CreateSchedule] ") + FTool +
                            QStringLiteral(" exited with code 0")),
              1);
}

// The run uses the account of whoever scheduled it (behind sudo: the user who called sudo), or the
// one the settings name; never a fixed root.
TEST_F(Scheduler, TheRunUsesTheSchedulingUsersAccount) {
    const QByteArray sudoUser = qgetenv("SUDO_USER");
    struct Case {
        QString setting;
        QByteArray sudo;
        QString expected;
    };
    const bool root = whoAmI() == u"root";
    for (const Case& c :
         {Case{QString(), QByteArray(), whoAmI()},
          Case{QString(), QByteArray("alice"), root ? QStringLiteral("alice") : whoAmI()},
          Case{QStringLiteral("orvo-backup"), QByteArray("alice"), QStringLiteral("orvo-backup")}}) {
        settings::setOverride(QStringLiteral("Scheduler/RunAsUser"), c.setting);
        if (c.sudo.isEmpty())
            qunsetenv("SUDO_USER");
        else
            qputenv("SUDO_USER", c.sudo);
        QFile::remove(FTemp.file(QStringLiteral("record.txt")));
        CreateScheduleFor(QStringLiteral("/opt/orvo/bin/backupcourier"),
                          QDateTime::currentDateTime().addSecs(60));
        EXPECT_TRUE(record().contains(QStringLiteral("--uid=") + c.expected))
            << record().join(u' ').toStdString();
    }
    settings::setOverride(QStringLiteral("Scheduler/RunAsUser"), QString());
    if (sudoUser.isEmpty())
        qunsetenv("SUDO_USER");
    else
        qputenv("SUDO_USER", sudoUser);
}

TEST_F(Scheduler, ScheduleRunsTheRunningExecutable) {
    CreateSchedule(nullptr, QDateTime(QDate(2031, 1, 2), QTime(4, 5, 6)));
    const QStringList r = record();
    EXPECT_TRUE(r.contains(QStringLiteral("--on-calendar=2031-01-02 04:05:06")));
    EXPECT_TRUE(r.contains(appfolder::applicationFilePath()));
}

TEST_F(Scheduler, DeleteThenCreateRunOneAfterTheOtherAndFailuresAreOnlyLogged) {
    debugoutput::Capture capture;
    exitWith(5); // no such job: nothing visible happens
    DeleteSchedule(nullptr);
    exitWith(0);
    CreateScheduleFor(QStringLiteral("/opt/orvo/BackupCourier"), QDateTime::currentDateTime().addSecs(3600));
    const QStringList r = record();
    ASSERT_GE(r.size(), 4);
    EXPECT_EQ(r.mid(0, 4), (QStringList{QStringLiteral("start"), QStringLiteral("stop"),
                                        QStringLiteral("OrvoDBUploader.timer"), QStringLiteral("end")}));
    EXPECT_EQ(r.at(4), QStringLiteral("start")); // the second call began after the first ended
    EXPECT_EQ(capture.count(QStringLiteral("[moUploaderScheduler.DeleteSchedule] ") + FTool +
                            QStringLiteral(" exited with code 5: Unit OrvoDBUploader.timer not loaded.")),
              1);
}

TEST_F(Scheduler, AMissingToolIsLogged) {
    debugoutput::Capture capture;
    settings::setOverride(QStringLiteral("Scheduler/SystemdRun"), FTemp.file(QStringLiteral("no-such-tool")));
    EXPECT_EQ(CreateScheduleFor(QStringLiteral("/opt/orvo/BackupCourier"), QDateTime::currentDateTime()), -1);
    EXPECT_EQ(capture.count(QStringLiteral("could not be started")), 1);
}

} // namespace

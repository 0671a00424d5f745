// The scheduler against a recording stand-in for systemd-run and systemctl.
#include "backupcourier/moUploaderScheduler.h"
#include "platform/AppFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Settings.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace orvo;

namespace {

// A tool that appends "start", its arguments (one a line) and "end" to a record file, taking a
// little time in between, then fails with FAKE_EXIT (and a message) when that is set. It keeps the
// units as systemd does, as files in "units": "--unit=NAME" registers NAME.timer and is refused
// while a timer or service of that name is loaded; "stop PATTERN" unloads the matching timers.
const char* kFakeTool = R"sh(#!/bin/sh
dir="$(dirname "$0")"
rec="$dir/record.txt"
units="$dir/units"
mkdir -p "$units"
echo start >> "$rec"
for a in "$@"; do printf '%s\n' "$a" >> "$rec"; done
sleep 0.2
echo end >> "$rec"
code=$(cat "$dir/exit.txt" 2>/dev/null || echo 0)
if [ "$code" != 0 ]; then
  echo "Failed to stop OrvoDBUploader.timer:" >&2
  echo "  Interactive authentication required." >&2
  exit "$code"
fi
unit=""; stop=""; last=""
for a in "$@"; do
  case "$a" in --unit=*) unit="${a#--unit=}";; stop) stop=1;; esac
  last="$a"
done
if [ -n "$unit" ]; then
  if [ -e "$units/$unit.timer" ] || [ -e "$units/$unit.service" ]; then
    echo "Failed to start transient timer unit: Unit $unit.service was already loaded or has a fragment file." >&2
    exit 1
  fi
  touch "$units/$unit.timer"
elif [ -n "$stop" ]; then
  for f in "$units"/$last; do
    case "$f" in *.timer) rm -f "$f";; esac
  done
fi
exit 0
)sh";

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

    QStringList units() const {
        return QDir(FTemp.file(QStringLiteral("units"))).entryList(QDir::Files, QDir::Name);
    }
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
    const QStringList r = record();
    ASSERT_GE(r.size(), 3);
    EXPECT_TRUE(r[2].startsWith(QStringLiteral("--unit=OrvoDBUploader-"))) << r[2].toStdString();
    const QStringList expected = {
        QStringLiteral("start"),
        QStringLiteral("--no-ask-password"),
        r[2],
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
    EXPECT_EQ(r, expected);
    EXPECT_EQ(units(), QStringList{r[2].mid(7) + QStringLiteral(".timer")});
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

TEST_F(Scheduler, DeleteThenCreateRunOneAfterTheOtherAndARefusalIsOneLogLine) {
    debugoutput::Capture capture;
    exitWith(4); // no rights: the tool refuses instead of asking for a password
    DeleteSchedule(nullptr);
    exitWith(0);
    CreateScheduleFor(QStringLiteral("/opt/orvo/BackupCourier"), QDateTime::currentDateTime().addSecs(3600));
    const QStringList r = record();
    ASSERT_GE(r.size(), 6);
    EXPECT_EQ(r.mid(0, 5), (QStringList{QStringLiteral("start"), QStringLiteral("--no-ask-password"),
                                        QStringLiteral("stop"), QStringLiteral("OrvoDBUploader*.timer"),
                                        QStringLiteral("end")}));
    EXPECT_EQ(r.at(5), QStringLiteral("start")); // the second call began after the first ended
    const QStringList refusals = capture.lines().filter(QStringLiteral("refused"));
    ASSERT_EQ(refusals.size(), 1) << capture.lines().join(u'\n').toStdString();
    EXPECT_TRUE(
        refusals[0].endsWith(QStringLiteral("[moUploaderScheduler.DeleteSchedule] Error: ") + FTool +
                             QStringLiteral(" refused (exit code 4): Failed to stop "
                                            "OrvoDBUploader.timer:; Interactive authentication required.")))
        << refusals[0].toStdString();
}

// Scheduling again while the scheduled run is still going (its service still loaded): the old timer
// goes, the running service stays, and the new timer is in place.
TEST_F(Scheduler, ReschedulingWhileTheScheduledRunIsGoingKeepsTheNewTimer) {
    ASSERT_EQ(CreateScheduleFor(QStringLiteral("/opt/orvo/BackupCourier"), QDateTime::currentDateTime()), 0);
    ASSERT_EQ(units().size(), 1);
    // The timer elapses and unloads itself; its service is the long-running backup.
    const QString running = units().first().replace(QStringLiteral(".timer"), QStringLiteral(".service"));
    QDir units(FTemp.file(QStringLiteral("units")));
    ASSERT_TRUE(units.rename(units.entryList(QDir::Files).first(), running));

    DeleteSchedule(nullptr);
    EXPECT_EQ(
        CreateScheduleFor(QStringLiteral("/opt/orvo/BackupCourier"), QDateTime::currentDateTime().addDays(1)),
        0);
    const QStringList after = this->units();
    ASSERT_EQ(after.size(), 2) << after.join(u' ').toStdString();
    EXPECT_TRUE(after.contains(running));
    const QStringList timers = after.filter(QStringLiteral(".timer"));
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0].startsWith(QStringLiteral("OrvoDBUploader"))) << timers[0].toStdString();

    // Deleting removes that timer and still leaves the running service alone.
    DeleteSchedule(nullptr);
    EXPECT_EQ(this->units(), QStringList{running});
}

TEST_F(Scheduler, AMissingToolIsLogged) {
    debugoutput::Capture capture;
    settings::setOverride(QStringLiteral("Scheduler/SystemdRun"), FTemp.file(QStringLiteral("no-such-tool")));
    EXPECT_EQ(CreateScheduleFor(QStringLiteral("/opt/orvo/BackupCourier"), QDateTime::currentDateTime()), -1);
    EXPECT_EQ(capture.count(QStringLiteral("could not be started")), 1);
}

} // namespace

// The start-up decision: switch, settings file and the user's answer.
#include "backupcourier/moLaunch.h"
#include "backupcourier/moUploaderSettings.h"
#include "dialogs/moAPIMessageBox.h"
#include "platform/AppFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Exception.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using orvo::test::TempFolder;
using orvo::test::writeFile;

namespace {

// Each test points the application folder at its own temporary folder, so UploaderSettingsFileName
// lands in it. Real message boxes are replaced by a hook. Yes/No questions have their text
// recorded and get FAnswer. Every other box is kept in FBoxes and answered IDOK.
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvo::appfolder::setApplicationFolder(FFolder.path());
        SetMessageBoxHook([this](const MessageBoxRequest& request) {
            // The low four bits of the flags hold the button set, and the icon bits lie above
            // them. So an error box sent as MB_OK | MB_ICONERROR still counts as one that only
            // informs.
            if ((request.flags & 0x0F) != MB_YESNO) {
                FBoxes.push_back(request);
                return IDOK;
            }
            FQuestions << request.text;
            return FAnswer;
        });
        // The global settings object exists before each test starts. TearDown frees it after
        // removing the hook and clearing the folder.
        CreateUploaderSettings();
    }
    void TearDown() override {
        SetMessageBoxHook({});
        orvo::appfolder::setApplicationFolder(QString());
        FreeUploaderSettings();
    }
    // Writes a minimal readable file that sets only WasUploading and UploadingFile. Every other
    // setting keeps its default.
    void writeSettingsFile() {
        writeFile(UploaderSettingsFileName(), "<UploaderSettings><WasUploading>True</WasUploading>"
                                              "<UploadingFile>/t/u.zip</UploadingFile></UploaderSettings>");
    }

    TempFolder FFolder;
    QStringList FQuestions;
    std::vector<MessageBoxRequest> FBoxes; // the boxes that only inform
    // Defaults to "No", so a test that expects no question is not affected by the answer.
    int FAnswer = IDNO;
};

// The switch counts with a leading '-' or '/', in any case, at any position in the list. It must
// be the exact word: a bare word, a double dash or a longer word does not count.
TEST_F(LaunchTest, ScheduledSwitch) {
    const struct {
        QStringList arguments;
        bool scheduled;
    } cases[] = {
        {{QStringLiteral("-scheduled")}, true},
        {{QStringLiteral("/SCHEDULED")}, true},
        {{QStringLiteral("x"), QStringLiteral("-ScHeDuLeD"), QStringLiteral("y")}, true},
        {{QStringLiteral("scheduled")}, false},
        {{QStringLiteral("--scheduled")}, false},
        {{QStringLiteral("-scheduledX")}, false},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsScheduledRun(c.arguments), c.scheduled)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
}

// Both calls end in the wizard without asking anything. The IsSchedules line appears once, from
// the switched call only. The file and Exists lines appear twice, once per call.
TEST_F(LaunchTest, NoSettingsFileOpensTheWizardWithoutAQuestion) {
    orvo::debugoutput::Capture log;
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("-scheduled")}})
        EXPECT_EQ(PrepareLaunch(arguments), TLaunchMode::Wizard);
    EXPECT_TRUE(FQuestions.isEmpty());
    EXPECT_EQ(UploaderSettingsFileName(), FFolder.file(QStringLiteral("LastDBUploadSettings.xml")));
    EXPECT_EQ(log.count(QStringLiteral("[LaunchApplication] IsSchedules     : True")), 1);
    EXPECT_EQ(
        log.count(QStringLiteral("[LaunchApplication] Settings File   : ") + UploaderSettingsFileName()), 2);
    EXPECT_EQ(log.count(QStringLiteral("[LaunchApplication] Exists          : False")), 2);
}

// With the switch, an existing file is loaded at once without a question. The log has exactly
// three lines; the file-name line between the two checked ones is not matched here.
TEST_F(LaunchTest, SettingsFileWithSwitchOrAnswer) {
    writeSettingsFile();
    orvo::debugoutput::Capture log;
    EXPECT_EQ(PrepareLaunch({QStringLiteral("/Scheduled")}), TLaunchMode::Progress);
    EXPECT_TRUE(FQuestions.isEmpty());
    EXPECT_TRUE(UploaderSettings->WasUploading());
    EXPECT_EQ(UploaderSettings->UploadingFile(), QStringLiteral("/t/u.zip"));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("[LaunchApplication] IsSchedules     : True")));
    EXPECT_TRUE(lines[2].endsWith(QLatin1String("[LaunchApplication] Exists          : True")));

    // Recreating the object restores the defaults, so the checks below show whether the file was
    // read. After "No" nothing is loaded and the file is not deleted. After "Yes" it is loaded and
    // the run goes to progress.
    FreeUploaderSettings();
    CreateUploaderSettings();
    FAnswer = IDNO; // the wizard starts from the defaults; the file stays
    EXPECT_EQ(PrepareLaunch({}), TLaunchMode::Wizard);
    EXPECT_EQ(FQuestions,
              QStringList{QStringLiteral("There is a settings file, would you like to continue using it?")});
    EXPECT_FALSE(UploaderSettings->WasUploading());
    EXPECT_TRUE(QFileInfo::exists(UploaderSettingsFileName()));

    FAnswer = IDYES;
    EXPECT_EQ(PrepareLaunch({}), TLaunchMode::Progress);
    EXPECT_TRUE(UploaderSettings->WasUploading());
}

// The unreadable file raises out of PrepareLaunch, and PrepareLaunch shows no box itself.
TEST_F(LaunchTest, UnreadableSettingsFileRaises) {
    writeFile(UploaderSettingsFileName(), "<UploaderSettings><WasUploading>");
    EXPECT_THROW(PrepareLaunch({QStringLiteral("-scheduled")}), orvo::Exception);
    EXPECT_TRUE(FBoxes.empty());
}

// With windows the start stops with the error's message in a box, after "Yes" as with the switch.
TEST_F(LaunchTest, UnreadableSettingsFileStopsAWindowedStartWithTheMessageInABox) {
    // "Yes" makes the call without the switch read the file too, so both argument lists reach the
    // same failure.
    writeFile(UploaderSettingsFileName(), "<UploaderSettings><WasUploading>");
    FAnswer = IDYES;
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("-scheduled")}}) {
        FBoxes.clear();
        QString message;
        // The expected text is the message of the exception PrepareLaunch raises for the same
        // arguments.
        try {
            PrepareLaunch(arguments);
        } catch (const std::exception& e) {
            message = orvo::exceptionMessage(e);
        }
        ASSERT_FALSE(message.isEmpty());
        // The windowed start answers no mode and shows exactly one error box, holding that
        // message. FBoxes is cleared each round so the count covers this round only.
        EXPECT_EQ(PrepareWindowedLaunch(arguments), std::nullopt);
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_EQ(FBoxes[0].text, message);
        EXPECT_EQ(FBoxes[0].caption, QStringLiteral("Orvo Backup Courier"));
        EXPECT_EQ(FBoxes[0].flags, MB_OK | MB_ICONERROR);
    }
    // A readable file starts as before, without a box.
    writeSettingsFile();
    // The error boxes from the loop are cleared so that only this start's boxes count.
    FBoxes.clear();
    EXPECT_EQ(PrepareWindowedLaunch({QStringLiteral("-scheduled")}), TLaunchMode::Progress);
    EXPECT_TRUE(FBoxes.empty());
}

} // namespace

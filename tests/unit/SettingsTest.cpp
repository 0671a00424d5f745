/*
 * Checks the settings module against INI files named by the ORVO_TOOLS_CONFIG environment
 * variable. It covers typed lookups with defaults, keys matched without regard to case, masking of
 * secret keys for display, and what happens when the file is absent or is a folder. Each test
 * writes its own file into a fresh temporary folder, points the variable at it and calls
 * settings::reload so that lookups read the new file.
 */
#include "platform/Settings.h"
#include "platform/DebugOutput.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvo;
using orvo::test::ScopedEnv;
using orvo::test::TempFolder;

class SettingsTest : public ::testing::Test {
protected:
    // Reloading after each test keeps the file used here from showing through in later tests.
    void TearDown() override { settings::reload(); }
    TempFolder dir;
};

TEST_F(SettingsTest, ReadsTypedValuesAndDefaults) {
    const QString path = dir.file(QStringLiteral("tools.ini"));
    // The quoted Host and Password check two things: the surrounding quotes are dropped, and a
    // semicolon inside them stays part of the value, as the Password lookup below expects.
    test::writeFile(path, "[Platform]\nCodePage=windows-1250\n[Odbc]\nDriver=FreeTDS\nLoginTimeout=7\n"
                          "[Ftp]\nRequireTls=yes\nHost=\"ftp.example.test\"\nPassword=\"s3cr;et\"\n");
    ScopedEnv env("ORVO_TOOLS_CONFIG", path);
    settings::reload();
    EXPECT_EQ(settings::filePath(), path);
    EXPECT_EQ(settings::value(QStringLiteral("Platform/CodePage")), QStringLiteral("windows-1250"));
    EXPECT_EQ(settings::value(QStringLiteral("odbc/driver")), QStringLiteral("FreeTDS")); // keys ignore case
    EXPECT_EQ(settings::intValue(QStringLiteral("Odbc/LoginTimeout"), 30), 7);
    EXPECT_EQ(settings::intValue(QStringLiteral("Odbc/Driver"), 30), 30); // not a number: the default
    // 'yes' counts as true, so the false default is not returned.
    EXPECT_TRUE(settings::boolValue(QStringLiteral("Ftp/RequireTls"), false));
    EXPECT_EQ(settings::value(QStringLiteral("Ftp/Password")), QStringLiteral("s3cr;et"));
    EXPECT_EQ(settings::value(QStringLiteral("Missing/Key"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_TRUE(settings::loadError().isEmpty());
}

TEST_F(SettingsTest, SecretsAreNeverDisplayed) {
    const QString path = dir.file(QStringLiteral("tools.ini"));
    test::writeFile(
        path, "[SendGrid]\nApiKey=SG.abc\n[Ftp]\nPassword=pw\nUser=upload\n[Slack]\nWebhookUrl=https://x\n");
    ScopedEnv env("ORVO_TOOLS_CONFIG", path);
    settings::reload();
    // Each of these three keys is masked, so display gives '(set)' rather than the stored text,
    // while an ordinary key such as Ftp/User shows its value.
    for (const char* key : {"SendGrid/ApiKey", "Ftp/Password", "Slack/WebhookUrl"}) {
        EXPECT_TRUE(settings::isSecret(QString::fromLatin1(key))) << key;
        EXPECT_EQ(settings::display(QString::fromLatin1(key)), QStringLiteral("(set)")) << key;
    }
    EXPECT_FALSE(settings::isSecret(QStringLiteral("Ftp/User")));
    EXPECT_EQ(settings::display(QStringLiteral("Ftp/User")), QStringLiteral("upload"));
}

TEST_F(SettingsTest, MissingOrUnreadableFileGivesDefaultsAndAClearMessage) {
    {
        ScopedEnv env("ORVO_TOOLS_CONFIG", dir.file(QStringLiteral("absent.ini")));
        settings::reload();
        EXPECT_EQ(settings::value(QStringLiteral("Platform/CodePage"), QStringLiteral("d")),
                  QStringLiteral("d"));
        EXPECT_TRUE(settings::loadError().contains(QStringLiteral("does not exist")));
        QString message;
        // required reports a missing key by returning false. It fills the message with both the
        // key and the file path, so the user can tell which file to edit.
        EXPECT_FALSE(settings::required(QStringLiteral("Ftp/Host"), &message));
        EXPECT_TRUE(message.contains(QStringLiteral("Ftp/Host")));
        EXPECT_TRUE(message.contains(QStringLiteral("absent.ini")));
    }
    {
        // A folder where the file should be.
        debugoutput::Capture capture;
        // Pointing the variable at the temporary folder itself gives a path that exists but cannot
        // be read as a file.
        ScopedEnv env("ORVO_TOOLS_CONFIG", dir.path());
        settings::reload();
        EXPECT_EQ(settings::intValue(QStringLiteral("Odbc/LoginTimeout"), 30), 30);
        EXPECT_TRUE(settings::loadError().contains(QStringLiteral("cannot be read")));
        EXPECT_EQ(capture.count(QStringLiteral("cannot be read")), 1); // said once, not on every lookup
    }
}

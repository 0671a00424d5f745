// The code of the day, the calculator for support staff and the authorization dialog.
#include "ToolDeckFixtures.h"

#include "dialogs/moAPIMessageBox.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "plugin/moToolDeckAuthentication.h"
#include "tooldeck/FAuthorization.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

using namespace orvo::test;
using orvo::tooldeck::TfrmAuthentication;

namespace {

const QString KeySetting = QStringLiteral("ToolDeck/AuthorizationKey");

class AuthorizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvo::settings::setOverride(KeySetting, QStringLiteral("support-key-for-tests"));
        orvo::clock::setFixed(QDateTime(QDate(2026, 3, 14), QTime(10, 30)));
        FPreviousHook = SetMessageBoxHook([this](const MessageBoxRequest& r) {
            FMessages << r.text;
            return IDOK;
        });
    }
    void TearDown() override {
        SetMessageBoxHook(FPreviousHook);
        orvo::clock::reset();
        orvo::settings::clearOverrides();
    }

    QStringList FMessages;
    MessageBoxHook FPreviousHook;
};

std::uint16_t todaysCode() {
    const auto code = GetCode();
    return code ? *code : 0;
}

QString wrongCode() {
    return QString::number(todaysCode() == 1 ? 2 : todaysCode() - 1);
}

} // namespace

TEST_F(AuthorizationTest, CodeHoldsForTheCalendarDayOnly) {
    const std::uint16_t code = todaysCode();
    ASSERT_NE(code, 0);
    EXPECT_TRUE(Authenticate(code));
    orvo::clock::setFixed(QDateTime(QDate(2026, 3, 14), QTime(0, 0)));
    EXPECT_TRUE(Authenticate(code));
    orvo::clock::setFixed(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59)));
    EXPECT_TRUE(Authenticate(code));
    orvo::clock::setFixed(QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
    EXPECT_FALSE(Authenticate(code));
    // Another key gives other codes: the date alone does not make the code.
    EXPECT_NE(orvo::auth::CodeForDateWithKey(QDate(2026, 3, 14), "another key"), code);
}

// Known answers computed with Python's hmac module: HMAC-SHA256 of the ISO date under the key,
// the first four bytes big-endian, modulo 65535, plus one.
TEST_F(AuthorizationTest, CodesMatchAnIndependentHmacImplementation) {
    struct Case {
        QDate date;
        std::uint16_t code;
    };
    for (const Case& c : {Case{QDate(2026, 3, 14), 18377}, Case{QDate(2024, 2, 29), 58488},
                          Case{QDate(1999, 12, 31), 33946}}) {
        EXPECT_EQ(orvo::auth::CodeForDateWithKey(c.date, "support-key-for-tests"), c.code)
            << c.date.toString().toStdString();
        orvo::clock::setFixed(QDateTime(c.date, QTime(12, 0)));
        EXPECT_EQ(todaysCode(), c.code) << c.date.toString().toStdString();
    }
}

TEST_F(AuthorizationTest, WithoutAKeyThereIsNoCodeAndAClearMessage) {
    orvo::settings::clearOverrides();
    orvo::settings::setOverride(KeySetting, QString());
    QString error;
    EXPECT_FALSE(GetCode(&error).has_value());
    EXPECT_TRUE(error.contains(KeySetting)) << error.toStdString();
    EXPECT_FALSE(Authenticate(0));

    TfrmAuthentication dialog;
    dialog.show();
    QTest::keyClicks(dialog.txtAuthorizationCode(), QStringLiteral("12345"));
    QTest::mouseClick(dialog.btnOK(), Qt::LeftButton);
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages[0].contains(KeySetting));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(AuthorizationTest, CalculatorPrintsTheCodeOfTheDay) {
    TempFolder folder;
    const QString ini = folder.file(QStringLiteral("tools.ini"));
    writeFile(ini, "[ToolDeck]\nAuthorizationKey=support-key-for-tests\n");
    const auto run = [&](const QStringList& AArguments, const QString& AConfig) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVO_TOOLS_CONFIG"), AConfig);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TOOLDECK_AUTHCODE_EXECUTABLE), AArguments);
        process.waitForFinished(30000);
        return std::make_tuple(process.exitCode(),
                               QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                               QString::fromUtf8(process.readAllStandardError()));
    };
    const auto [rc, out, err] = run({QStringLiteral("--date"), QStringLiteral("2026-03-14")}, ini);
    EXPECT_EQ(rc, 0) << err.toStdString();
    EXPECT_EQ(out, QString::number(todaysCode()));

    const auto [rcOther, outOther, errOther] =
        run({QStringLiteral("--date"), QStringLiteral("2026-03-15")}, ini);
    EXPECT_EQ(rcOther, 0);
    EXPECT_EQ(outOther,
              QString::number(orvo::auth::CodeForDateWithKey(QDate(2026, 3, 15), "support-key-for-tests")));

    const auto [rcBad, outBad, errBad] = run({QStringLiteral("--date"), QStringLiteral("14.03.2026")}, ini);
    EXPECT_EQ(rcBad, 2);
    EXPECT_TRUE(outBad.isEmpty());
    const auto [rcNoKey, outNoKey, errNoKey] = run({}, folder.file(QStringLiteral("missing.ini")));
    EXPECT_EQ(rcNoKey, 1);
    EXPECT_TRUE(outNoKey.isEmpty());
    EXPECT_TRUE(errNoKey.contains(KeySetting)) << errNoKey.toStdString();
}

TEST_F(AuthorizationTest, DialogRefusesBadInputUntilTheRightCode) {
    TfrmAuthentication dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ToolDeck Authorization"));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    dialog.show();
    QLineEdit* edit = dialog.txtAuthorizationCode();

    // Every attempt below is refused with the same box and leaves the text as typed.
    const QStringList refused = {QString(),
                                 QStringLiteral("abc"),
                                 QStringLiteral("12a"),
                                 QStringLiteral("1.5"),
                                 QStringLiteral("99999999999"),
                                 wrongCode()};
    for (const QString& attempt : refused) {
        FMessages.clear();
        edit->clear();
        QTest::keyClicks(edit, attempt);
        QTest::mouseClick(dialog.btnOK(), Qt::LeftButton);
        EXPECT_EQ(FMessages, QStringList{QStringLiteral("Invalid Authorization")}) << attempt.toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(edit->text(), attempt);
    }
    EXPECT_EQ(dialog.AuthenticationCode(), 0);

    // The right code, typed after the wrong ones and confirmed with Enter, closes the dialog.
    FMessages.clear();
    edit->clear();
    const QString right = QString::number(todaysCode());
    QTest::keyClicks(edit, right);
    EXPECT_EQ(edit->displayText(), QString(right.size(), QLatin1Char('*')));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.AuthenticationCode(), todaysCode());
}

TEST_F(AuthorizationTest, CancelAndEscapeCloseWithCancel) {
    for (const bool escape : {false, true}) {
        TfrmAuthentication dialog;
        dialog.show();
        QTest::keyClicks(dialog.txtAuthorizationCode(), QString::number(todaysCode()));
        if (escape)
            QTest::keyClick(dialog.txtAuthorizationCode(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.btnCancel(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << escape;
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.AuthenticationCode(), 0);
        EXPECT_TRUE(FMessages.isEmpty());
    }
}

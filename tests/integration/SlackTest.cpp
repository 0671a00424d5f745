#include "DbFixtures.h"
#include "PyFixture.h"
#include "TestSupport.h"
#include "platform/Settings.h"
#include "services/moSlack.h"

#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace orvo;

namespace {

const QString kHookPath = QStringLiteral("/services/T000/B000/token");

class SlackTest : public ::testing::Test {
protected:
    void SetUp() override { settings::reload(); }
    void TearDown() override { settings::reload(); }
};

} // namespace

TEST_F(SlackTest, PostsCompactJsonOverTlsWithoutMakingTheCallerWait) {
    test::HttpsFixture webhook;
    ASSERT_TRUE(webhook.ok()) << webhook.error().toStdString();
    settings::setOverride(QStringLiteral("Slack/WebhookURL"), webhook.url(kHookPath));
    settings::setOverride(QStringLiteral("Slack/CAFile"), webhook.certificateFile());
    QElapsedTimer timer;
    timer.start();
    SendSlack(QStringLiteral("DB Error: \"x\" \\ y\nz"), QStringLiteral("#dev-failedonline"));
    SendSlack(QString(), QStringLiteral("#dev-failedonline"));
    EXPECT_LT(timer.elapsed(), 5000); // generous: a loaded machine is slow, a waiting caller far slower
    ASSERT_TRUE(test::waitUntil([&] { return webhook.bodies().size() == 2; }, std::chrono::seconds(20)));
    QByteArrayList bodies = webhook.bodies();
    std::sort(bodies.begin(), bodies.end()); // two threads: no order between the posts
    EXPECT_EQ(bodies[0], QByteArray(R"({"channel":"#dev-failedonline","text":""})"));
    EXPECT_EQ(bodies[1], QByteArray(R"({"channel":"#dev-failedonline","text":"DB Error: \"x\" \\ y\nz"})"));
    EXPECT_EQ(webhook.headers(QStringLiteral("Content-Type")),
              QStringList(2, QStringLiteral("application/json")));
    EXPECT_EQ(webhook.head(1).value(QStringLiteral("path")).toString(), kHookPath);
}

TEST_F(SlackTest, UntrustedCertificateOrNoWebhookSendsNothing) {
    test::HttpsFixture webhook;
    ASSERT_TRUE(webhook.ok()) << webhook.error().toStdString();
    // The self-signed certificate is not trusted unless configured: the post is dropped.
    settings::setOverride(QStringLiteral("Slack/WebhookURL"), webhook.url(kHookPath));
    SendSlack(QStringLiteral("untrusted"), QStringLiteral("#c"));
    // No webhook configured: nothing is sent at all.
    settings::setOverride(QStringLiteral("Slack/WebhookURL"), QString());
    settings::setOverride(QStringLiteral("Slack/CAFile"), webhook.certificateFile());
    SendSlack(QStringLiteral("nowhere"), QStringLiteral("#c"));
    // A marker post proves the fixture was reachable all along.
    settings::setOverride(QStringLiteral("Slack/WebhookURL"), webhook.url(kHookPath));
    SendSlack(QStringLiteral("marker"), QStringLiteral("#c"));
    ASSERT_TRUE(test::waitUntil([&] { return !webhook.bodies().isEmpty(); }, std::chrono::seconds(20)));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(webhook.bodies(), QByteArrayList{R"({"channel":"#c","text":"marker"})"});
}

TEST_F(SlackTest, UnreachableWebhookReturnsAtOnceAndTheThreadsEndWithThePeer) {
    {
        test::SilentListener silent; // accepts, never completes the TLS handshake
        settings::setOverride(QStringLiteral("Slack/WebhookURL"),
                              QStringLiteral("https://127.0.0.1:%1/hook").arg(silent.port()));
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 3; ++i)
            SendSlack(QStringLiteral("lost"), QStringLiteral("#c"));
        // The peer never answers, so a caller that waited for it would not be back for a minute.
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_TRUE(test::waitUntil([&] { return silent.accepted() == 3; }, std::chrono::seconds(10)));
        EXPECT_EQ(moSlackThreadsRunning(), 3);
    }
    // The peer closed the connections: the posts fail silently and their threads free themselves.
    EXPECT_TRUE(test::waitUntil([] { return moSlackThreadsRunning() == 0; }, std::chrono::seconds(10)));
}

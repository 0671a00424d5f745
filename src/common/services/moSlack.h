#pragma once
// Fire-and-forget posts to a Slack incoming webhook. The webhook's address carries its secret
// token, so it is the setting "Slack/WebhookURL" (never logged); without it nothing is sent.
// "Slack/CAFile" may name a CA bundle to trust instead of the system's (a private relay, tests).
#include "platform/Thread.h"

#include <QByteArray>
#include <QString>

// Creates a TSlackThread for the message and returns at once; nobody learns the outcome.
void SendSlack(const QString& AMessage, const QString& AChannel);

// One POST on a thread of its own, which frees itself when the request ends.
class TSlackThread : public orvo::TThread {
public:
    TSlackThread();
    ~TSlackThread() override;
    QString Channel;
    QString TheMessage;
    // Taken from the settings when the post is handed over, so a later change does not race it.
    QString WebhookURL;
    QString CAFile;

protected:
    void Execute() override;
};

// The request body: {"channel":"...","text":"..."} with JSON escapes. Characters outside ASCII are
// written as \u escapes, so the bytes are the same in every 8-bit code page and valid UTF-8.
QByteArray moSlackBody(const QString& AChannel, const QString& AMessage);

// Notifier threads still running (for an orderly shutdown and for tests).
int moSlackThreadsRunning();

// The seconds a post may take before it is dropped.
constexpr long kSlackTimeoutSeconds = 90;

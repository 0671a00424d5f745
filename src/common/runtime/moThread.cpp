#include "runtime/moThread.h"

#include "platform/Exception.h"
#include "runtime/moLogging.h"

TmoThread::TmoThread() = default;

TmoThread::~TmoThread() {
    StopAndWait();
}

void TmoThread::Execute() {
    DoOnThreadStart();
    while (!Terminated()) {
        try {
            DoExecute();
        } catch (const std::exception& e) {
            GlobalDebugOutput(QStringLiteral("[TmoThread.Execute] Error: %s"), orvo::exceptionMessage(e));
        } catch (...) {
            GlobalDebugOutput(QStringLiteral("[TmoThread.Execute] Error: %s"),
                              QStringLiteral("unknown exception"));
        }
        // The pause ends early only when the thread is asked to stop.
        SleepUnlessTerminated(PassIntervalMs);
    }
    DoOnThreadTerminate();
}

void TmoThread::DoOnThreadStart() {
    try {
        if (FOnThreadStart)
            FOnThreadStart(this);
    } catch (const std::exception& e) {
        GlobalDebugOutput(QStringLiteral("[TmoThread.DoOnThreadStart] Error: %s"), orvo::exceptionMessage(e));
    } catch (...) {
        GlobalDebugOutput(QStringLiteral("[TmoThread.DoOnThreadStart] Error: %s"),
                          QStringLiteral("unknown exception"));
    }
}

void TmoThread::DoOnThreadTerminate() {
    try {
        if (FOnThreadTerminate)
            FOnThreadTerminate(this);
    } catch (const std::exception& e) {
        GlobalDebugOutput(QStringLiteral("[TmoThread.DoOnThreadTerminate] Error: %s"),
                          orvo::exceptionMessage(e));
    } catch (...) {
        GlobalDebugOutput(QStringLiteral("[TmoThread.DoOnThreadTerminate] Error: %s"),
                          QStringLiteral("unknown exception"));
    }
}

#include "platform/Thread.h"

#include "platform/Exception.h"

namespace orvo {

TThread::TThread() = default;

TThread::~TThread() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
        Terminate();
        FThread.join();
    } else if (FThread.joinable()) {
        FThread.detach(); // deleting itself from its own thread
    }
}

void TThread::Start() {
    bool expected = false;
    if (!FStarted.compare_exchange_strong(expected, true))
        return;
    // The new thread waits for the handle to be stored before it may detach itself.
    std::lock_guard lock(FMutex);
    FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
    { std::lock_guard gate(FMutex); }
    try {
        Execute();
    } catch (const std::exception& e) {
        std::lock_guard lock(FMutex);
        FFatal = exceptionMessage(e);
    } catch (...) {
        std::lock_guard lock(FMutex);
        FFatal = QStringLiteral("unknown exception");
    }
    try {
        if (OnTerminate)
            OnTerminate(this);
    } catch (...) {
    }
    FFinished = true;
    if (FFreeOnTerminate) {
        FThread.detach();
        delete this;
    }
}

void TThread::Terminate() {
    {
        std::lock_guard lock(FMutex);
        FTerminated = true;
    }
    FWake.notify_all();
    TerminatedSet();
}

int TThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
    return FReturnValue.load();
}

QString TThread::FatalException() const {
    std::lock_guard lock(FMutex);
    return FFatal;
}

bool TThread::SleepUnlessTerminated(int ms) {
    std::unique_lock lock(FMutex);
    FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FTerminated.load(); });
    return FTerminated.load();
}

void TThread::StopAndWait() {
    if (FStarted && !FFreeOnTerminate) {
        Terminate();
        WaitFor();
    }
}

} // namespace orvo

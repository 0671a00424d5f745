#pragma once
// Thread base with a start hook, a stop hook and a fixed 100 ms work loop: DoExecute runs once per
// pass until Terminate. An exception in a pass or a hook is reported and the thread goes on.
#include "platform/Thread.h"

#include <functional>

class TmoThread;
using TNotifyEvent = std::function<void(TmoThread* Sender)>;

class TmoThread : public orvo::TThread {
public:
    TmoThread(); // created suspended
    ~TmoThread() override;

    void StartThread() { Start(); }

    const TNotifyEvent& OnThreadStart() const { return FOnThreadStart; }
    void SetOnThreadStart(TNotifyEvent handler) { FOnThreadStart = std::move(handler); }
    const TNotifyEvent& OnThreadTerminate() const { return FOnThreadTerminate; }
    void SetOnThreadTerminate(TNotifyEvent handler) { FOnThreadTerminate = std::move(handler); }

    // Pause between passes.
    static constexpr int PassIntervalMs = 100;

protected:
    void Execute() override;
    virtual void DoExecute() = 0;  // one pass of work
    virtual void Initialise() = 0; // hooks for subclasses; the work loop calls neither
    virtual void Finalise() = 0;

private:
    void DoOnThreadStart();
    void DoOnThreadTerminate();

    TNotifyEvent FOnThreadTerminate;
    TNotifyEvent FOnThreadStart;
};

#pragma once
// The platform thread class the suite's workers derive from: created suspended, configured, then
// started; Terminate() asks it to stop, WaitFor() joins it, FreeOnTerminate makes it delete
// itself when Execute ends. An exception that escapes Execute is caught and kept, never rethrown.
//
// A subclass whose Execute may still be running when the object is destroyed must call
// StopAndWait() in its own destructor, because its members die before this base.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvo {

class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    bool Suspended() const { return !FStarted.load(); }
    bool Finished() const { return FFinished.load(); }
    // Joins the thread; returns ReturnValue. Not for a thread that frees itself.
    int WaitFor();

    bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
    void SetFreeOnTerminate(bool value) { FFreeOnTerminate = value; }

    // Message of an exception that escaped Execute, or empty.
    QString FatalException() const;

    // Called on the worker thread after Execute ends (hand over to the UI thread yourself).
    std::function<void(TThread*)> OnTerminate;

protected:
    virtual void Execute() = 0;
    // Called by Terminate() on the calling thread, after the flag is set.
    virtual void TerminatedSet() {}
    // Sleeps up to ms milliseconds or until Terminate() is called; returns Terminated().
    bool SleepUnlessTerminated(int ms);
    void StopAndWait();
    void SetReturnValue(int value) { FReturnValue = value; }

private:
    void Run();

    std::thread FThread;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FFreeOnTerminate{false};
    std::atomic<int> FReturnValue{0};
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    QString FFatal;
};

} // namespace orvo

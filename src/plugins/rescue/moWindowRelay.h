#pragma once
// Hands work from a worker thread to a window's thread. Calls posted by one thread run on the
// window's thread in the order they were posted; once the window detaches (its destructor does),
// nothing more reaches it. Ask() puts a question to the window's thread and waits for its answer,
// or answers the fallback when the window goes away first.
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

class TWindowRelay {
public:
    explicit TWindowRelay(QObject* ATarget) : FTarget(ATarget) {}
    TWindowRelay(const TWindowRelay&) = delete;
    TWindowRelay& operator=(const TWindowRelay&) = delete;

    static std::shared_ptr<TWindowRelay> Create(QObject* ATarget) {
        return std::make_shared<TWindowRelay>(ATarget);
    }

    void Post(std::function<void()> ACall);
    int Ask(const std::function<int()>& AQuestion, int AAnswerIfGone);
    // Called on the window's thread, before the window dies.
    void Detach();
    bool Attached() const;

private:
    mutable std::mutex FMutex;
    QObject* FTarget;
};

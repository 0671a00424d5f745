#include "moWindowRelay.h"

#include <QThread>
#include <chrono>
#include <future>

void TWindowRelay::Post(std::function<void()> ACall) {
    std::lock_guard lock(FMutex);
    // Posting under the lock: Detach() cannot complete, and so the target cannot die, in between.
    // Events still queued when the target dies are discarded with it.
    if (FTarget)
        QMetaObject::invokeMethod(FTarget, std::move(ACall), Qt::QueuedConnection);
}

int TWindowRelay::Ask(const std::function<int()>& AQuestion, int AAnswerIfGone) {
    {
        std::lock_guard lock(FMutex);
        if (!FTarget)
            return AAnswerIfGone;
        if (FTarget->thread() == QThread::currentThread())
            return AQuestion();
    }
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> future = answer->get_future();
    Post([answer, AQuestion] { answer->set_value(AQuestion()); });
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (!Attached())
            return AAnswerIfGone;
    return future.get();
}

void TWindowRelay::Detach() {
    std::lock_guard lock(FMutex);
    FTarget = nullptr;
}

bool TWindowRelay::Attached() const {
    std::lock_guard lock(FMutex);
    return FTarget != nullptr;
}

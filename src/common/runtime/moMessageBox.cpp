#include "runtime/moMessageBox.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::mutex gHookMutex;
MessageBoxHook gHook;
std::atomic<MessageBoxPresenter> gPresenter{nullptr};
} // namespace

std::vector<int> MessageBoxAnswers(std::uint8_t flags) {
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int UnattendedAnswer(std::uint8_t flags) {
    const std::vector<int> answers = MessageBoxAnswers(flags);
    for (int wanted : {IDCANCEL, IDNO, IDABORT})
        if (std::find(answers.begin(), answers.end(), wanted) != answers.end())
            return wanted;
    return answers.front();
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(gHookMutex);
    MessageBoxHook previous = std::move(gHook);
    gHook = std::move(hook);
    return previous;
}

bool AnswerByHook(const MessageBoxRequest& request, int* answer) {
    MessageBoxHook hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gHook;
    }
    if (!hook)
        return false;
    *answer = hook(request);
    return true;
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    gPresenter.store(presenter);
}

int AskUser(const QString& caption, const QString& text, std::uint8_t flags, int defaultAnswer) {
    const MessageBoxRequest request{nullptr, caption, text, flags, defaultAnswer};
    int answer = 0;
    if (AnswerByHook(request, &answer))
        return answer;
    if (const MessageBoxPresenter present = gPresenter.load())
        return present(request);
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    return UnattendedAnswer(flags);
}

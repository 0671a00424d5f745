#pragma once
// The events every rescue operation thread raises towards the window. They are raised on the
// worker thread; the window binds them through a TWindowRelay so that they run on its own thread.
#include <QString>
#include <functional>

namespace orvo {
class TThread;
}

enum class TMessageEventType { metInfo, metError };

using TMessageEvent =
    std::function<void(orvo::TThread* ASender, TMessageEventType AMessageType, const QString& AValue)>;
using TThreadNotifyEvent = std::function<void(orvo::TThread* ASender)>;
using TBooleanResultEvent = std::function<void(orvo::TThread* ASender, bool& ASetAsPrimary)>;

#include "runtime/moCoInit.h"

#include "platform/ComApartment.h"
#include "runtime/moLogging.h"

namespace {
// Result of this thread's last CallCoInit; -1 (no success) until the first call.
thread_local orvo::com::HRESULT tInitResult = -1;
} // namespace

void CallCoInit() {
    using namespace orvo::com;
    tInitResult = CoInitializeEx(Apartment::SingleThreaded);
    switch (tInitResult) {
    case S_OK:
    case S_FALSE:
        GlobalDebugOutput(QStringLiteral("[CallCoInit] CoInitialize called successfully"));
        break;
    case E_INVALIDARG:
        GlobalDebugOutput(QStringLiteral("[CallCoInit] Error: Invalid Arg"));
        break;
    case E_OUTOFMEMORY:
        GlobalDebugOutput(QStringLiteral("[CallCoInit] Error: Out of Memory"));
        break;
    case E_UNEXPECTED:
        GlobalDebugOutput(QStringLiteral("[CallCoInit] Error: Unexpected"));
        break;
    case RPC_E_CHANGED_MODE:
        GlobalDebugOutput(QStringLiteral("[CallCoInit] Error: RPC Changed Mode"));
        break;
    default:
        break;
    }
}

void CallCoUnInit() {
    using namespace orvo::com;
    GlobalDebugOutput(QStringLiteral("[CallCoUninit] Calling CoUnit"));
    if (tInitResult == S_OK || tInitResult == S_FALSE)
        CoUninitialize();
}

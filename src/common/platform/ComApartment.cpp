/*
 * Counts initialisations per thread so that they nest. A call in the other model while initialised
 * is refused without touching the count, and CoUninitialize never takes the count below zero.
 */
#include "platform/ComApartment.h"

namespace orvo::com {
namespace {
struct ThreadState {
    int count = 0;
    Apartment model = Apartment::SingleThreaded;
};
thread_local ThreadState tState;
} // namespace

HRESULT CoInitializeEx(Apartment model) {
    if (tState.count > 0 && tState.model != model)
        return RPC_E_CHANGED_MODE;
    const bool first = tState.count == 0;
    tState.model = model;
    ++tState.count;
    return first ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (tState.count > 0)
        --tState.count;
}

int initCount() {
    return tState.count;
}

} // namespace orvo::com

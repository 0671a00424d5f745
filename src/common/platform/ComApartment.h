#pragma once
// There is no COM on Linux. This per-thread stand-in keeps what the callers rely on: the first
// initialisation of a thread succeeds, a repeated one in the same model answers S_FALSE, one in
// the other model answers RPC_E_CHANGED_MODE, and every success is balanced by an uninitialise.
#include <cstdint>

namespace orvo::com {

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

enum class Apartment { SingleThreaded, MultiThreaded };

HRESULT CoInitializeEx(Apartment model);
void CoUninitialize();

// Number of unbalanced successful initialisations of the calling thread (0: not initialised).
int initCount();

} // namespace orvo::com

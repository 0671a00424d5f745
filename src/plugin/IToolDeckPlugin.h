#pragma once
// The binary contract between ToolDeck and its plug-in libraries. Both sides compile this header;
// the host calls each operation by its place in the virtual table, so the declaration order below
// is part of the contract and must never change. Strings cross the boundary as NUL-terminated
// UTF-16; identity strings stay owned by the library and are copied by the host at once. No
// operation lets an exception escape.
#include <cstdint>

class QCoreApplication;
class QMdiArea;

// A COM-style interface identity.
struct TGUID {
    std::uint32_t D1;
    std::uint16_t D2;
    std::uint16_t D3;
    std::uint8_t D4[8];

    friend bool operator==(const TGUID&, const TGUID&) = default;
};

// QueryInterface results, as COM numbers them (kept out of the global namespace, where the COM
// stand-in of the platform library has its own).
namespace orvo::plugin {
using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
} // namespace orvo::plugin

// {00000000-0000-0000-C000-000000000046}
constexpr TGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {D25D7F09-F50F-465D-8B4F-8D6A5A4900D0}
constexpr TGUID IID_IToolDeckPlugin = {
    0xD25D7F09, 0xF50F, 0x465D, {0x8B, 0x4F, 0x8D, 0x6A, 0x5A, 0x49, 0x00, 0xD0}};

// The values a library must report to be accepted by this host.
constexpr const char16_t* ToolDeckPluginType = u"ToolDeck Plugin";
constexpr const char16_t* ToolDeckPluginManagerName = u"ToolDeck Main";

// The host's stand-in for the screen object: the place where plug-in windows become MDI children
// of the host's main window. MdiArea() is null while no main window exists (remote-command mode).
class IToolDeckScreen {
public:
    virtual QMdiArea* MdiArea() noexcept = 0;

protected:
    // Owned by the host; never deleted through this interface (and no destructor slots in the table).
    ~IToolDeckScreen() = default;
};

class IToolDeckPlugin {
public:
    // Reference counting, as the COM base interface lays it out.
    virtual orvo::plugin::HRESULT QueryInterface(const TGUID& AIID, void** AObject) noexcept = 0;
    virtual std::uint32_t AddRef() noexcept = 0;
    virtual std::uint32_t Release() noexcept = 0;

    virtual const char16_t* Name() noexcept = 0;
    virtual const char16_t* Description() noexcept = 0;
    virtual const char16_t* PluginType() noexcept = 0;
    virtual const char16_t* PluginManager() noexcept = 0;
    virtual const char16_t* Author() noexcept = 0;
    virtual const char16_t* Company() noexcept = 0;
    virtual const char16_t* Date() noexcept = 0;
    // Non-zero means success.
    virtual std::uint8_t ExecuteRemoteCommand(std::uint16_t AAuthCode, const char16_t* ACommandName,
                                              const char16_t* AParameters) noexcept = 0;
    virtual void ListSubFiles(const char16_t** SubFileCommaSeparated) noexcept = 0;
    virtual void Initialize(QCoreApplication* AApplication, IToolDeckScreen* AScreen) noexcept = 0;
    virtual void Execute() noexcept = 0;

protected:
    // Objects die through Release only.
    ~IToolDeckPlugin() = default;
};

// The library's one export: stores a new object, with one reference counted, in *APlugin (null
// when it cannot make one). x86-64 Linux has a single calling convention, so none is spelled out.
using TGetPlugin = void (*)(IToolDeckPlugin** APlugin);
constexpr const char* GetPluginExportName = "GetPlugin";

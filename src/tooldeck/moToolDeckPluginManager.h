#pragma once
// The host side of the plug-in contract: finds the plug-in libraries in the program folder,
// probes them, keeps those meant for this host and wraps each in a collection item. Kept libraries
// are never unloaded; they stay until the process ends.
#include "plugin/IToolDeckPlugin.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace orvo::tooldeck {

// One counted reference to a plug-in object, released on destruction.
class TPluginRef {
public:
    TPluginRef() = default;
    ~TPluginRef() { reset(); }
    TPluginRef(const TPluginRef&) = delete;
    TPluginRef& operator=(const TPluginRef&) = delete;

    IToolDeckPlugin* get() const noexcept { return FPlugin; }
    IToolDeckPlugin* operator->() const noexcept { return FPlugin; }
    explicit operator bool() const noexcept { return FPlugin != nullptr; }
    // For GetPlugin: releases what is held and hands out the slot.
    IToolDeckPlugin** out() noexcept {
        reset();
        return &FPlugin;
    }
    void reset() noexcept {
        if (FPlugin)
            FPlugin->Release();
        FPlugin = nullptr;
    }

private:
    IToolDeckPlugin* FPlugin = nullptr;
};

// A copy of a string the plug-in owns (null reads as empty).
QString PluginString(const char16_t* AText);

// One kept plug-in.
class TPlugin {
public:
    TPlugin() = default;
    virtual ~TPlugin();
    TPlugin(const TPlugin&) = delete;
    TPlugin& operator=(const TPlugin&) = delete;

    // Read through the interface each time; empty while not loaded.
    QString Name() const;
    QString Description() const;
    QString Author() const;
    QString Company() const;
    QString PluginDate() const;
    QString PluginManagerType() const;
    QString PluginType() const;

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& AFileName) { FFileName = AFileName; }
    bool IsLoaded() const { return FIsLoaded; }
    void SetIsLoaded(bool AIsLoaded) { FIsLoaded = AIsLoaded; }

    // Takes over a library that is already loaded: makes this item's own plug-in object and
    // initializes it. Answers IsLoaded.
    bool LoadPlugin(void* AHandle, const QString& AFilename);
    // Loads the library by path first; false at once when the item is already loaded.
    bool LoadPlugin(const QString& AFilename);
    // Releases the plug-in object; the library stays loaded.
    void UnloadPlugin();

    // Raise orvo::Exception "Plugin not loaded" when the item is not loaded.
    void Execute();
    // False when not loaded; otherwise true when the plug-in answers non-zero. The code's low 16
    // bits are passed on.
    bool ExecuteRemoteCommand(std::int32_t AAuthCode, const QString& ACommandName,
                              const QString& AParameters);

    // The plug-in object this item holds (null while not loaded).
    IToolDeckPlugin* PluginInterface() const { return FPluginInterface.get(); }

private:
    QString read(const char16_t* (IToolDeckPlugin::*AOperation)() noexcept) const;
    void InitializePlugin();

    QString FFileName;
    bool FIsLoaded = false;
    void* FHandle = nullptr;
    TGetPlugin FGetPlugin = nullptr;
    TPluginRef FPluginInterface;
};

class TPluginCollection {
public:
    TPlugin& Add();
    TPlugin& GetItem(int AIndex) const { return *FItems.at(static_cast<std::size_t>(AIndex)); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Delete(int AIndex);

private:
    std::vector<std::unique_ptr<TPlugin>> FItems;
};

// Why a library that exports GetPlugin was not kept (for diagnostics; the log has the fixed lines).
struct TPluginFailure {
    QString FileName;
    QString Reason;
};

class TPluginManager {
public:
    explicit TPluginManager(const QString& AManagerName);
    ~TPluginManager();
    TPluginManager(const TPluginManager&) = delete;
    TPluginManager& operator=(const TPluginManager&) = delete;

    TPluginCollection& Plugins() { return *FPlugins; }
    const QString& ManagerName() const { return FManagerName; }
    const QList<TPluginFailure>& Failures() const { return FFailures; }

    // Scans the program folder ("*.so", no subfolders, directory order).
    void LoadPlugins();
    // The plug-ins are released when the collection is freed.
    void UnloadPlugins() {}

private:
    bool LoadPlugin(const QString& AFilename);
    // Probes a loaded library and keeps it in a new item; raises on failures inside the library.
    bool ProbeAndKeep(void* AHandle, const QString& AFilename, int& AAdded);
    void fail(const QString& AFilename, const QString& AReason);

    std::unique_ptr<TPluginCollection> FPlugins;
    QString FManagerName;
    QList<TPluginFailure> FFailures;
};

// The program's one manager, named "ToolDeck Main".
extern std::unique_ptr<TPluginManager> GlobalPluginManager;

void InitializePluginManager();
void FreePluginManager();

} // namespace orvo::tooldeck

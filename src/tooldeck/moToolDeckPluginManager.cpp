#include "tooldeck/moToolDeckPluginManager.h"

#include "platform/AppFolder.h"
#include "platform/Exception.h"
#include "runtime/moFileSystem.h"
#include "runtime/moLogging.h"
#include "tooldeck/ToolDeckScreen.h"
#include "tooldeck/moDLLTools.h"

#include <QCoreApplication>
#include <QFile>
#include <dlfcn.h>

namespace orvo::tooldeck {

std::unique_ptr<TPluginManager> GlobalPluginManager;

namespace {

void* loadLibrary(const QString& AFilename) {
    // RTLD_NOW: a library with unresolved symbols fails here instead of crashing later.
    return ::dlopen(QFile::encodeName(AFilename).constData(), RTLD_NOW | RTLD_LOCAL);
}

QString lastLoadError() {
    const char* text = ::dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

TGetPlugin findGetPlugin(void* AHandle) {
    return AHandle ? reinterpret_cast<TGetPlugin>(::dlsym(AHandle, GetPluginExportName)) : nullptr;
}

} // namespace

QString PluginString(const char16_t* AText) {
    return AText ? QString::fromUtf16(AText) : QString();
}

// ---- TPlugin -------------------------------------------------------------------------------

TPlugin::~TPlugin() {
    UnloadPlugin();
}

QString TPlugin::read(const char16_t* (IToolDeckPlugin::*AOperation)() noexcept) const {
    if (!FIsLoaded || !FPluginInterface)
        return {};
    return PluginString((FPluginInterface.get()->*AOperation)());
}

QString TPlugin::Name() const {
    return read(&IToolDeckPlugin::Name);
}
QString TPlugin::Description() const {
    return read(&IToolDeckPlugin::Description);
}
QString TPlugin::Author() const {
    return read(&IToolDeckPlugin::Author);
}
QString TPlugin::Company() const {
    return read(&IToolDeckPlugin::Company);
}
QString TPlugin::PluginDate() const {
    return read(&IToolDeckPlugin::Date);
}
QString TPlugin::PluginManagerType() const {
    return read(&IToolDeckPlugin::PluginManager);
}
QString TPlugin::PluginType() const {
    return read(&IToolDeckPlugin::PluginType);
}

bool TPlugin::LoadPlugin(void* AHandle, const QString& AFilename) {
    FHandle = AHandle;
    FIsLoaded = AHandle != nullptr;
    FGetPlugin = findGetPlugin(AHandle);
    if (FGetPlugin)
        FGetPlugin(FPluginInterface.out()); // a second object of its own; the probe is not reused
    if (FIsLoaded && FPluginInterface) {
        InitializePlugin();
        FFileName = AFilename;
    } else {
        FIsLoaded = false;
    }
    return FIsLoaded;
}

bool TPlugin::LoadPlugin(const QString& AFilename) {
    if (FIsLoaded)
        return false;
    void* handle = loadLibrary(AFilename);
    FIsLoaded = handle != nullptr;
    return LoadPlugin(handle, AFilename);
}

void TPlugin::UnloadPlugin() {
    if (FIsLoaded) {
        FGetPlugin = nullptr;
        FPluginInterface.reset();
    }
    FIsLoaded = false;
}

void TPlugin::Execute() {
    if (!FIsLoaded || !FPluginInterface)
        throw orvo::Exception(QStringLiteral("Plugin not loaded"));
    FPluginInterface->Execute();
}

bool TPlugin::ExecuteRemoteCommand(std::int32_t AAuthCode, const QString& ACommandName,
                                   const QString& AParameters) {
    if (!FIsLoaded || !FPluginInterface)
        return false;
    // The copies live until the call returns; the plug-in copies what it keeps.
    const std::u16string command = ACommandName.toStdU16String();
    const std::u16string parameters = AParameters.toStdU16String();
    return FPluginInterface->ExecuteRemoteCommand(static_cast<std::uint16_t>(AAuthCode & 0xFFFF),
                                                  command.c_str(), parameters.c_str()) != 0;
}

void TPlugin::InitializePlugin() {
    if (!FIsLoaded || !FPluginInterface)
        throw orvo::Exception(QStringLiteral("Plugin is not loaded"));
    FPluginInterface->Initialize(QCoreApplication::instance(), &HostScreen());
}

// ---- TPluginCollection ---------------------------------------------------------------------

TPlugin& TPluginCollection::Add() {
    FItems.push_back(std::make_unique<TPlugin>());
    return *FItems.back();
}

void TPluginCollection::Delete(int AIndex) {
    FItems.erase(FItems.begin() + AIndex);
}

// ---- TPluginManager ------------------------------------------------------------------------

TPluginManager::TPluginManager(const QString& AManagerName)
    : FPlugins(std::make_unique<TPluginCollection>()), FManagerName(AManagerName) {}

TPluginManager::~TPluginManager() {
    UnloadPlugins();
    FPlugins.reset();
}

void TPluginManager::fail(const QString& AFilename, const QString& AReason) {
    FFailures.append({AFilename, AReason});
}

void TPluginManager::LoadPlugins() {
    QStringList files;
    moFindFiles(orvo::appfolder::applicationFolder(), QStringLiteral("*.so"), files, false);
    for (const QString& file : files) {
        GlobalDebugOutput(QStringLiteral("[TPluginManager.LoadPlugins] Checking file: %s"), file);
        QStringList exports;
        try {
            ListDLLExportsEx(file, exports, QByteArray(GetPluginExportName));
        } catch (const std::exception& e) {
            const QString message = orvo::exceptionMessage(e);
            GlobalDebugOutput(
                QStringLiteral("[TPluginManager.LoadPlugins] Error Loading DLL File: %s, Error: %s"), file,
                message);
            fail(file, message);
            continue;
        }
        for (const QString& name : exports) {
            if (name != QLatin1String(GetPluginExportName))
                continue;
            GlobalDebugOutput(QStringLiteral("[TPluginManager.LoadPlugins] Loading Plugin %s"), file);
            if (LoadPlugin(file))
                break;
            GlobalDebugOutput(QStringLiteral("[TPluginManager.LoadPlugins] Failed to load plugin %s"), file);
        }
    }
}

bool TPluginManager::ProbeAndKeep(void* AHandle, const QString& AFilename, int& AAdded) {
    const TGetPlugin getPlugin = findGetPlugin(AHandle);
    if (!getPlugin)
        throw orvo::Exception(QStringLiteral("The library does not export GetPlugin"));
    TPluginRef probe; // released on every way out, before the library may go
    getPlugin(probe.out());
    if (!probe) {
        fail(AFilename, QStringLiteral("GetPlugin handed back no object"));
        return false;
    }
    const QString type = PluginString(probe->PluginType());
    const QString manager = PluginString(probe->PluginManager());
    if (type != QString::fromUtf16(ToolDeckPluginType) || manager != FManagerName) {
        fail(AFilename, QStringLiteral("Not a plug-in for \"%1\" (PluginType \"%2\", PluginManager \"%3\")")
                            .arg(FManagerName, type, manager));
        return false;
    }
    TPlugin& item = FPlugins->Add();
    AAdded = FPlugins->Count() - 1;
    if (!item.LoadPlugin(AHandle, AFilename)) {
        FPlugins->Delete(AAdded);
        AAdded = -1;
        fail(AFilename, QStringLiteral("The plug-in could not be initialized"));
        return false;
    }
    AAdded = -1;
    return true;
}

bool TPluginManager::LoadPlugin(const QString& AFilename) {
    void* handle = loadLibrary(AFilename);
    if (!handle) {
        fail(AFilename, lastLoadError());
        return false;
    }
    int added = -1;
    bool raised = false;
    QString error;
    try {
        if (ProbeAndKeep(handle, AFilename, added))
            return true; // a kept library is never freed
    } catch (const std::exception& e) {
        raised = true;
        error = orvo::exceptionMessage(e);
    } catch (...) {
        raised = true;
        error = QStringLiteral("Unknown exception");
    }
    // The exception object may belong to the library: it is gone before the library is freed.
    if (raised) {
        GlobalDebugOutput(QStringLiteral("[TPluginManager.LoadPlugin] Error: %s"), error);
        fail(AFilename, error);
        if (added >= 0 && added < FPlugins->Count())
            FPlugins->Delete(added);
    }
    ::dlclose(handle);
    return false;
}

// ---- the program's manager -----------------------------------------------------------------

void InitializePluginManager() {
    if (!GlobalPluginManager)
        GlobalPluginManager = std::make_unique<TPluginManager>(QString::fromUtf16(ToolDeckPluginManagerName));
    GlobalPluginManager->LoadPlugins();
}

void FreePluginManager() {
    GlobalPluginManager.reset();
}

} // namespace orvo::tooldeck

// The plug-in library as ToolDeck sees it: its one export, its identity and the window it opens.
#include "plugin/IToolDeckPlugin.h"

#include <QApplication>
#include <QFile>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

QString text(const char16_t* AValue) {
    return QString::fromUtf16(AValue);
}

TEST(HealthCheckPlugin, IdentityAndWindow) {
    void* library =
        ::dlopen(QFile::encodeName(QStringLiteral(HC_PLUGIN_FILE)).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto getPlugin = reinterpret_cast<TGetPlugin>(::dlsym(library, GetPluginExportName));
    ASSERT_NE(getPlugin, nullptr);
    IToolDeckPlugin* plugin = nullptr;
    getPlugin(&plugin);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(text(plugin->Name()), QStringLiteral("Orvo Analysis"));
    EXPECT_EQ(text(plugin->Description()), QStringLiteral("Tool for detecting errors in the orvo database"));
    EXPECT_EQ(text(plugin->Date()), QStringLiteral("2013-04-29"));
    EXPECT_EQ(text(plugin->PluginType()), QStringLiteral("ToolDeck Plugin"));
    EXPECT_EQ(text(plugin->PluginManager()), QStringLiteral("ToolDeck Main"));
    EXPECT_EQ(plugin->ExecuteRemoteCommand(0, u"Anything", u""), 1);

    plugin->Initialize(QApplication::instance(), nullptr);
    const auto before = QApplication::topLevelWidgets().size();
    plugin->Execute();
    plugin->Execute(); // the same window again, not a second one
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMain"))
            window = w;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before + 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvo Analysis"));
    plugin->Release(); // frees the window
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), QStringLiteral("frmMain"));
}

} // namespace

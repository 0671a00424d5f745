// The plug-in library as the host meets it: its one export, its identity and its window.
#include "plugin/IToolDeckPlugin.h"

#include <QApplication>
#include <QFile>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

using TGetPlugin = void (*)(IToolDeckPlugin**);

QString text(const char16_t* AText) {
    return AText ? QString::fromUtf16(AText) : QStringLiteral("<null>");
}

QWidget* streetShifterWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == u"Street Shifter")
            return w;
    return nullptr;
}

TEST(StreetShiftPluginTest, IdentityAndWindow) {
    void* library = ::dlopen(ORVO_STREETSHIFT_PLUGIN, RTLD_NOW | RTLD_LOCAL); // stays loaded
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto getPlugin = reinterpret_cast<TGetPlugin>(::dlsym(library, "GetPlugin"));
    ASSERT_NE(getPlugin, nullptr);
    IToolDeckPlugin* plugin = nullptr;
    getPlugin(&plugin);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(text(plugin->Name()), u"Street Shifter");
    EXPECT_EQ(text(plugin->Description()), u"Tool for trasfering street information between data sources");
    EXPECT_EQ(text(plugin->Date()), u"2014-04-17");
    EXPECT_EQ(text(plugin->PluginType()), u"ToolDeck Plugin");
    EXPECT_EQ(text(plugin->PluginManager()), u"ToolDeck Main");

    plugin->Initialize(QCoreApplication::instance(), nullptr);
    plugin->Execute();
    QWidget* window = streetShifterWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(plugin->Release(), 0u);
    EXPECT_EQ(streetShifterWindow(), nullptr);
}

} // namespace

// The plug-in side of the contract as the host sees it through GetPlugin.
#include "ToolDeckFixtures.h"

#include "plugin/IToolDeckPlugin.h"

#include <QFile>
#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace orvo::test;
using namespace orvo::test::tooldeck;
using orvo::plugin::E_NOINTERFACE;
using orvo::plugin::E_POINTER;
using orvo::plugin::S_OK;

namespace {

class PluginContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = FFolder.add(QStringLiteral("TestToolB"));
        FLibrary = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL); // stays loaded
        ASSERT_NE(FLibrary, nullptr) << ::dlerror();
        FGetPlugin = reinterpret_cast<TGetPlugin>(::dlsym(FLibrary, GetPluginExportName));
        ASSERT_NE(FGetPlugin, nullptr);
    }
    IToolDeckPlugin* newPlugin() const {
        IToolDeckPlugin* plugin = nullptr;
        FGetPlugin(&plugin);
        return plugin;
    }

    ProgramFolder FFolder;
    void* FLibrary = nullptr;
    TGetPlugin FGetPlugin = nullptr;
};

QString text(const char16_t* AText) {
    return AText ? QString::fromUtf16(AText) : QStringLiteral("<null>");
}

} // namespace

TEST_F(PluginContractTest, EachCallMakesAnIndependentObject) {
    IToolDeckPlugin* first = newPlugin();
    IToolDeckPlugin* second = newPlugin();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    const char16_t* name = first->Name();
    EXPECT_EQ(first->Release(), 0u);
    // The second object is untouched, and the first one's strings stay readable.
    EXPECT_EQ(text(name), QStringLiteral("Test Tool B"));
    EXPECT_EQ(text(second->Name()), QStringLiteral("Test Tool B"));
    EXPECT_EQ(second->ExecuteRemoteCommand(0, u"x", u""), 1);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(FFolder.events(QStringLiteral("TestToolB.so")).count(QStringLiteral("destroy")), 2);
}

TEST_F(PluginContractTest, IdentityAndAnswers) {
    IToolDeckPlugin* plugin = newPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(text(plugin->Description()), QStringLiteral("Tool for the tests"));
    EXPECT_EQ(text(plugin->PluginType()), QStringLiteral("ToolDeck Plugin"));
    EXPECT_EQ(text(plugin->PluginManager()), QStringLiteral("ToolDeck Main"));
    EXPECT_EQ(text(plugin->Author()), QStringLiteral("Tesvarin"));
    EXPECT_EQ(text(plugin->Company()), QStringLiteral("Brantek"));
    EXPECT_EQ(text(plugin->Date()), QStringLiteral("2026-01-02"));

    const struct {
        std::uint16_t code;
        const char16_t* command;
        const char16_t* parameters;
    } commands[] = {
        {0, u"", u""}, {0, u"Refresh", u"a,b"}, {1, u"anything", u"x y"}, {65535, u"\u00e9t\u00e9", u""}};
    for (const auto& c : commands)
        EXPECT_EQ(plugin->ExecuteRemoteCommand(c.code, c.command, c.parameters), 1) << c.code;

    const char16_t* subFiles = nullptr;
    plugin->ListSubFiles(&subFiles);
    ASSERT_NE(subFiles, nullptr);
    EXPECT_EQ(text(subFiles), QString());
    plugin->Release();
}

TEST_F(PluginContractTest, ReferenceCountingAndInterfaceIdentity) {
    IToolDeckPlugin* plugin = newPlugin();
    ASSERT_NE(plugin, nullptr);
    void* asked = nullptr;
    EXPECT_EQ(plugin->QueryInterface(IID_IToolDeckPlugin, &asked), S_OK);
    EXPECT_EQ(asked, plugin);
    EXPECT_EQ(plugin->QueryInterface(IID_IUnknown, &asked), S_OK);
    constexpr TGUID Other = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
    EXPECT_EQ(plugin->QueryInterface(Other, &asked), E_NOINTERFACE);
    EXPECT_EQ(asked, nullptr);
    EXPECT_EQ(plugin->QueryInterface(IID_IToolDeckPlugin, nullptr), E_POINTER);
    // One reference from GetPlugin, two from the successful queries.
    EXPECT_EQ(plugin->AddRef(), 4u);
    EXPECT_EQ(plugin->Release(), 3u);
    EXPECT_EQ(plugin->Release(), 2u);
    EXPECT_EQ(plugin->Release(), 1u);
    EXPECT_TRUE(FFolder.events(QStringLiteral("TestToolB.so")).count(QStringLiteral("destroy")) == 0);
    EXPECT_EQ(plugin->Release(), 0u);
    EXPECT_EQ(FFolder.events(QStringLiteral("TestToolB.so")).count(QStringLiteral("destroy")), 1);
}

// The host calls operations by their place in the table; read the places directly.
TEST_F(PluginContractTest, OperationsSitInTheAgreedTableSlots) {
    IToolDeckPlugin* plugin = newPlugin();
    ASSERT_NE(plugin, nullptr);
    void** table = *reinterpret_cast<void***>(plugin);
    using StringOp = const char16_t* (*)(IToolDeckPlugin*);
    const struct {
        int slot;
        QString expected;
    } identity[] = {{3, QStringLiteral("Test Tool B")},     {4, QStringLiteral("Tool for the tests")},
                    {5, QStringLiteral("ToolDeck Plugin")}, {6, QStringLiteral("ToolDeck Main")},
                    {7, QStringLiteral("Tesvarin")},        {8, QStringLiteral("Brantek")},
                    {9, QStringLiteral("2026-01-02")}};
    for (const auto& i : identity)
        EXPECT_EQ(text(reinterpret_cast<StringOp>(table[i.slot])(plugin)), i.expected) << "slot " << i.slot;
    using RemoteOp = std::uint8_t (*)(IToolDeckPlugin*, std::uint16_t, const char16_t*, const char16_t*);
    EXPECT_EQ(reinterpret_cast<RemoteOp>(table[10])(plugin, 0, u"c", u"p"), 1);
    using ListOp = void (*)(IToolDeckPlugin*, const char16_t**);
    const char16_t* subFiles = nullptr;
    reinterpret_cast<ListOp>(table[11])(plugin, &subFiles);
    EXPECT_NE(subFiles, nullptr);
    using AddRefOp = std::uint32_t (*)(IToolDeckPlugin*);
    EXPECT_EQ(reinterpret_cast<AddRefOp>(table[1])(plugin), 2u);
    EXPECT_EQ(reinterpret_cast<AddRefOp>(table[2])(plugin), 1u); // Release
    plugin->Release();
}

// The file-dialog layer: filters in Qt's form, and the hook answering instead of a window.
#include "dialogs/moFileDialogs.h"

#include <gtest/gtest.h>

TEST(FileDialogs, PipeFiltersBecomeQtNameFilters) {
    const struct {
        const char* filter;
        const char* expected;
    } cases[] = {
        {"Backup Files (*.bak)|*.bak|All Files (*.*)|*.*", "Backup Files (*.bak);;All Files (*.*)"},
        {"Archives|*.zip;*.gz", "Archives (*.zip *.gz)"},
        {"", ""},
        {"Dangling description", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtNameFilter(QLatin1String(c.filter)), QLatin1String(c.expected)) << c.filter;
}

TEST(FileDialogs, TheHookAnswersBothDialogsAndCanBeRemoved) {
    std::vector<FileDialogRequest> seen;
    SetFileDialogHook([&](const FileDialogRequest& r) -> std::optional<QString> {
        seen.push_back(r);
        if (r.kind == TFileDialogKind::OpenFile)
            return QStringLiteral("/data/x.bak");
        return std::nullopt;
    });
    EXPECT_EQ(
        PromptForFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/data"), QStringLiteral("A|*.a")),
        QStringLiteral("/data/x.bak"));
    EXPECT_EQ(BrowseForFolder(nullptr, QStringLiteral("Pick"), QStringLiteral("/tmp")), std::nullopt);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].initialFolder, QStringLiteral("/data"));
    EXPECT_EQ(seen[0].filter, QStringLiteral("A|*.a"));
    EXPECT_EQ(seen[1].kind, TFileDialogKind::BrowseFolder);
    EXPECT_EQ(seen[1].title, QStringLiteral("Pick"));
    EXPECT_TRUE(SetFileDialogHook({}));
    EXPECT_FALSE(SetFileDialogHook({}));
}

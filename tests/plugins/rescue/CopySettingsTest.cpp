// The copy settings dialog's checks, in their order, against the server's real database list.
#include "RescueTestEnv.h"

#include "BrowseEdit.h"
#include "FDatabaseCopySettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {
class CopySettings : public RescueEnv {};
} // namespace

TEST_F(CopySettings, EachCheckStopsTheRunWithItsMessage) {
    freshOrvoDatabase();
    exec(QStringLiteral("EXEC sp_standin_create_sample 'SuspectStore', 10"));
    exec(QStringLiteral("EXEC sp_standin_set_state 'SuspectStore', 'SUSPECT'"));
    TempFolder folder;
    const QString withFiles = folder.file(QStringLiteral("taken"));
    QDir().mkpath(withFiles);
    writeFile(QDir(withFiles).filePath(QStringLiteral("kxSQL.mdf")), "x");

    TfrmDatabaseCopySettings dialog;
    dialog.show();
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return dialog.NamesLoaded();
        },
        std::chrono::seconds(10)));
    auto* source = dialog.findChild<QComboBox*>(QStringLiteral("cbbSourceDatabase"));
    auto* blank = dialog.findChild<QComboBox*>(QStringLiteral("cbbBlankDatabase"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("txtDatabaseName"));
    auto* download = dialog.findChild<TBrowseEdit*>(QStringLiteral("edtNewDatabaseLocationDownloadFolder"));
    auto* location = dialog.findChild<TBrowseEdit*>(QStringLiteral("edtDatabaseLocation"));
    // A database that is not online is listed with its state.
    EXPECT_GE(source->findText(QStringLiteral("SuspectStore - [SUSPECT]")), 0);

    struct Case {
        int option;
        const char* source;
        const char* blank;
        QString name, download, location;
        const char* caption;
        const char* message; // null: accepted
    };
    const QString ok = folder.path();
    const QString missing = folder.file(QStringLiteral("missing"));
    const Case cases[] = {
        {0, nullptr, nullptr, QStringLiteral("New"), ok, ok, "Source database",
         "Please select a source database"},
        {0, "SuspectStore", nullptr, QStringLiteral("New"), ok, ok, "Database Suspect",
         "The database \"SuspectStore\" is currently suspect, please run a repair with ALLOW_DATA_LOSS to "
         "fix the "
         "database and return it to a normal ONLINE state first"},
        {0, "kxSQL", nullptr, QStringLiteral("  "), ok, ok, "Database Name",
         "Please ensure that you have set a database name"},
        {0, "kxSQL", nullptr, QStringLiteral(" SuspectStore "), ok, ok, "Database Name",
         "The database with the same name is already attached to the server"},
        {0, "kxSQL", nullptr, QStringLiteral("KXSQL"), ok, ok, "Database Name",
         "You cannot copy between two databases with the same name"},
        {0, "kxSQL", nullptr, QStringLiteral("New"), missing, ok, "Database Location",
         "Please choose an existing folder to download the database to"},
        {0, "kxSQL", nullptr, QStringLiteral("New"), ok, withFiles, "Database Location",
         "The specified folder already contains a file kxSQL.mdf, please choose a different location"},
        {0, "kxSQL", nullptr, QStringLiteral("New"), ok, QStringLiteral("/"), "Database Location",
         "Please choose a folder other than the root folder"},
        {1, "kxSQL", nullptr, QStringLiteral("New"), ok, ok, "Database File",
         "Please ensure that you have specified a valid compressed database file"},
        {2, "kxSQL", "kxSQL", QString(), ok, ok, "Database Name",
         "You cannot copy between two databases with the same name"},
        {2, "kxSQL", "SuspectStore", QString(), ok, ok, nullptr, nullptr},
        {0, "kxSQL", nullptr, QStringLiteral("New"), ok, ok, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        dialog.findChild<QRadioButton*>(QStringLiteral("rbOption%1").arg(c.option))->setChecked(true);
        source->setCurrentIndex(c.source ? source->findData(QLatin1String(c.source)) : -1);
        if (c.blank)
            blank->setCurrentIndex(blank->findData(QLatin1String(c.blank)));
        name->setText(c.name);
        download->SetPath(c.download);
        location->SetPath(c.location);
        const qsizetype before = boxes().size();
        EXPECT_EQ(dialog.ValidateSettings(), c.message == nullptr) << c.name.toStdString();
        if (c.message) {
            ASSERT_EQ(boxes().size(), before + 1) << c.message;
            EXPECT_EQ(boxes().last().caption, QLatin1String(c.caption));
            EXPECT_EQ(boxes().last().text, QLatin1String(c.message));
        }
    }
    // The third option shows only the blank-database list; the first brings the name and folder
    // boxes back into the download group.
    dialog.findChild<QRadioButton*>(QStringLiteral("rbOption2"))->setChecked(true);
    EXPECT_FALSE(dialog.findChild<QGroupBox*>(QStringLiteral("grpDownload"))->isVisible());
    EXPECT_FALSE(dialog.findChild<QGroupBox*>(QStringLiteral("grpAttachment"))->isVisible());
    dialog.findChild<QRadioButton*>(QStringLiteral("rbOption1"))->setChecked(true);
    EXPECT_EQ(name->parentWidget(), dialog.findChild<QGroupBox*>(QStringLiteral("grpAttachment")));
    dialog.findChild<QRadioButton*>(QStringLiteral("rbOption0"))->setChecked(true);
    EXPECT_EQ(name->parentWidget(), dialog.findChild<QGroupBox*>(QStringLiteral("grpDownload")));
    EXPECT_TRUE(name->isVisible());
    exec(QStringLiteral("EXEC sp_standin_set_state 'SuspectStore', 'ONLINE'"));
    dropDatabase(QStringLiteral("SuspectStore"));
}

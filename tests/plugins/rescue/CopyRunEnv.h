#pragma once
// The copy to a blank database without its window: the blank database's files made by the
// stand-in and packed by Debian's 7-Zip tool, the copy thread run with its log collected, and what
// the store's database holds, read over ODBC independently of the tool.
#include "RescueTestEnv.h"

#include "dialogs/moAPIMessageBox.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace orvo::test {

class CopyRunEnv : public RescueEnv {
protected:
    void SetUp() override;
    void TearDown() override;

    // A 7-Zip archive of the blank database's two files, made by 7zz (with the options, such as
    // "-mx0" to store the files as they are).
    QString blankArchive(const QString& AArchive, const QStringList& AOptions = {});
    // "table=rows" for every table of the database, in the catalog's order.
    QStringList rowCounts(const QString& ADatabase);
    // "table=rows sha256" for every table: the digest of every row's values in key order, so that
    // a changed value shows as well as a lost row.
    QStringList tableDigests(const QString& ADatabase);
    // Points the rescue tool's FTP settings at a local server.
    static void useFtpServer(int APort);

    TempFolder folder;
};

} // namespace orvo::test

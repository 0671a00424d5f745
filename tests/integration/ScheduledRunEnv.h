#pragma once
// BackupCourier as the scheduler starts it in a store's installation: the program in the read-only
// program folder, run as an ordinary user under a German locale without a display, with the
// installation's settings and registry files (the product's connection string opens kxSQL on the
// stand-in), the e-mail peer, a working folder, and the job that the wizard saved before.
#include "InstalledLayout.h"
#include "PyFixture.h"

#include <QString>

namespace orvo::test {

class StandinEnv;

class ScheduledRunEnv {
public:
    explicit ScheduledRunEnv(StandinEnv& AServer);

    // Whether the e-mail peer runs, and why not.
    bool ok() const { return FMail.ok(); }
    QString error() const { return FMail.error(); }
    HttpsFixture& mail() { return FMail; }
    InstalledLayout& layout() { return FLayout; }
    QString workFile(const QString& AName) const { return FWork.file(AName); }
    QString workFolder() const { return FWork.path(); }

    // A copy of the file in the layout that the run's user may read (owned by it when APrivate),
    // for the peers' certificates and keys, which lie in folders that only this process opens.
    QString handOver(const QString& AFile, const QString& AName, bool APrivate = false);
    // The settings file: what every run needs (cipher key, e-mail service, reporting mailbox, a
    // scheduler that does nothing), the upload's own groups and more [BackupCourier] lines.
    void writeSettings(const QString& AUploadGroups, const QString& ABackupCourierLines = {});
    // The job as the wizard saved it for the run's user: a new backup, or the existing file.
    void saveJob(const QString& AExistingBackup = {});
    bool jobKept() const;

    // Runs "backupcourier -scheduled" and expects the exit code; answers the output.
    QString run(int AExpectedExit);
    QString runLog() const;
    // Whether the file belongs to the run's user (always, when the tests do not run as root).
    static bool ownedByRunUser(const QString& AFile);
    // Every run's output, and every file the runs wrote, together: where no secret may be.
    QString outputs() const { return FOutputs; }
    QByteArray written() const;

private:
    QString writableFolder() const;

    InstalledLayout FLayout;
    HttpsFixture FMail;
    TempFolder FWork;
    QString FMailCa;
    QStringList FProgramListing;
    QString FOutputs;
};

} // namespace orvo::test

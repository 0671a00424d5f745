#pragma once
// The copy of every table's rows into a blank database of the same schema (downloaded as a 7-Zip
// archive, taken from an archive on disk, or already attached), the row check afterwards and, if
// the user agrees, the copy put in the place of the source under the source's name.
#include "moDataIntegrityCheckThread.h"
#include "platform/Exception.h"

#include <cstdint>
#include <functional>

enum class TBlankDatabaseMode { bdmDownload, bdmFile, bdmAttached };

// The copy's session ended part-way (the server closed the connection): nothing more may run, since
// a new session would start in another database.
class ECopyConnectionLost : public orvo::Exception {
public:
    using Exception::Exception;
};

// Asks the user (caption, text, message-box flags, default answer); answers IDYES or IDNO.
using TQuestionEvent =
    std::function<int(const QString& ACaption, const QString& AText, std::uint8_t AFlags, int ADefault)>;

class TOrvoDatabaseCopyThread : public TmoBaseDatabaseThread {
public:
    TBlankDatabaseMode BlankDatabaseMode() const { return FBlankDatabaseMode; }
    void SetBlankDatabaseMode(TBlankDatabaseMode AValue) { FBlankDatabaseMode = AValue; }
    const QString& DownloadLocation() const { return FDownloadLocation; }
    void SetDownloadLocation(const QString& AValue) { FDownloadLocation = AValue; }
    const QString& DatabaseLocation() const { return FDatabaseLocation; }
    void SetDatabaseLocation(const QString& AValue) { FDatabaseLocation = AValue; }
    const QString& CompressedFile() const { return FCompressedFile; }
    void SetCompressedFile(const QString& AValue) { FCompressedFile = AValue; }
    const QString& BlankDatabaseName() const { return FBlankDatabaseName; }
    void SetBlankDatabaseName(const QString& AValue) { FBlankDatabaseName = AValue; }
    const QString& SourceDatabaseName() const { return FSourceDatabaseName; }
    void SetSourceDatabaseName(const QString& AValue) { FSourceDatabaseName = AValue; }

    // The question box owned by the main window (it takes the place of the window handle).
    TQuestionEvent AskQuestion;
    TThreadNotifyEvent OnWorkComplete;
    // Called on the copy's thread after each batch run in the blank database, with the batch's number
    // (1 is the first): where tests cut the connection between two batches.
    std::function<void(int ABatch)> OnBatchDone;
    // Called on the copy's thread after each file of the blank database's archive is written, with
    // its path: where tests fill the disk between two files.
    std::function<void(const QString& APath)> OnFileExtracted;

    // "BlankDB_" + the product's version + ".7z".
    static QString BlankArchiveName();

protected:
    void Execute() override;

    bool DownloadBlankDatabase(const QString& AFolder);
    bool UncompressDatabase(const QString& AArchive, const QString& AFolder);
    bool AttachDatabase(const QString& AName, const QString& ADataFile, const QString& ALogFile);
    // Answers whether every table's rows arrived (no insert error, no count mismatch); nothing when
    // the copy was stopped before it changed anything.
    std::optional<bool> CopyData(const QString& ASource, const QString& ABlank);
    void ShrinkLogFiles(const QString& ADatabase);
    void AskSetAsPrimary(const QString& ASource, const QString& ABlank, bool ACopyComplete);
    bool MakePrimary(const QString& ABlank);

private:
    void RunCopy();
    void Exec(const QString& AQueryText, int ATimeout = 600);
    bool BlankIsCurrent(const QString& ABlank);
    // "USE blank; IF DB_NAME() = blank BEGIN batch END": what every batch that changes tables runs.
    static QString InBlank(const QString& ABlank, const QString& ABatch);
    void ExecInBlank(const QString& ABlank, const QString& ABatch);

    int FBatchesDone = 0;
    TBlankDatabaseMode FBlankDatabaseMode = TBlankDatabaseMode::bdmDownload;
    QString FDatabaseFile;
    QString FDownloadLocation;
    QString FDatabaseLocation;
    QString FLogFile;
    QString FCompressedFile;
    QString FBlankDatabaseName;
    QString FSourceDatabaseName;
};

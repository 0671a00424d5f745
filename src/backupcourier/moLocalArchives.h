#pragma once
// The archives a store's runs leave in the working folder. Each run adds one archive of the whole
// database; after a successful upload only the newest few are kept, so that the folder does not
// fill the disk over the weeks.
#include <QString>
#include <QStringList>

namespace orvo {

// The store's archives beside AUploadedArchive that go once it has been uploaded: files of that
// folder named as the store's archives are ("<business>_<branch>_<store>_<size>.zip", the same
// first three parts as the uploaded one) beyond the AKeep newest by modification time, the uploaded
// archive counting as one of them (it always stays, so fewer than 1 means 1). The files of
// AKeepAlways (an upload not finished yet) always stay too, beside those. Nothing when the uploaded
// archive does not carry such a name.
QStringList ArchivesToDelete(const QString& AUploadedArchive, int AKeep, const QStringList& AKeepAlways);

} // namespace orvo

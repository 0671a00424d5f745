#pragma once
// A folder on a file system of its own with a few megabytes, for tests of a full disk: a tmpfs
// mounted by the test (root only; elsewhere mounted() is false and why() says why, and the test
// skips). fill() leaves only the given number of bytes free, as another program writing to the
// same disk would; the mount goes with the object.
#include <QString>
#include <QTemporaryDir>

namespace orvo::test {

class SmallDisk {
public:
    explicit SmallDisk(qint64 ABytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return FMounted; }
    QString why() const { return FWhy; }
    QString path() const { return FDir.path(); }
    QString file(const QString& AName) const { return FDir.filePath(AName); }
    // Writes a filler file until no more than ABytes stay free (as statvfs tells).
    bool fill(qint64 ABytes);
    qint64 freeBytes() const;

private:
    QTemporaryDir FDir;
    bool FMounted = false;
    QString FWhy;
};

} // namespace orvo::test

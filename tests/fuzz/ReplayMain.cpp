// Runs the fuzz target over files (a corpus, or libraries), plus every prefix-truncation and a
// byte-flip sweep of each, for builds without libFuzzer.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize);

namespace {
void run(const QByteArray& ABytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(ABytes.constData()),
                           static_cast<std::size_t>(ABytes.size()));
}

void replay(const QString& APath, int& ACount) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(APath));
        return;
    }
    const QByteArray bytes = file.readAll();
    run(bytes);
    // Cuts at growing steps, then single-byte damage across the first 4 KiB and the last 4 KiB.
    for (qsizetype size = 0; size < bytes.size(); size = size < 256 ? size + 1 : size * 5 / 4)
        run(bytes.left(size));
    for (qsizetype i = 0; i < bytes.size();
         i = (i == 4095 && bytes.size() > 8192) ? bytes.size() - 4096 : i + 1) {
        QByteArray damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0xFF);
        run(damaged);
    }
    ++ACount;
}
} // namespace

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(path).isDir()) {
            for (const QFileInfo& entry : QDir(path).entryInfoList(QDir::Files))
                replay(entry.filePath(), count);
        } else {
            replay(path, count);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return count > 0 ? 0 : 1;
}

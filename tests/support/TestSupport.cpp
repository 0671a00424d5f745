#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <stdexcept>
#include <thread>

namespace orvo::test {

ScopedEnv::ScopedEnv(const char* name, const QString& value) : FName(name) {
    if (qEnvironmentVariableIsSet(name))
        FOld = qgetenv(name);
    qputenv(name, value.toLocal8Bit());
}

ScopedEnv::~ScopedEnv() {
    if (FOld)
        qputenv(FName.constData(), *FOld);
    else
        qunsetenv(FName.constData());
}

TempFolder::TempFolder() {
    if (!FDir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace orvo::test

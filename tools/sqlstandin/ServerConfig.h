#pragma once
// What the server was started with.
#include <QString>

namespace sqlstandin {

struct ServerConfig {
    QString dataDir;
    QString user = QStringLiteral("sa");
    QString password;
    QString serverName = QStringLiteral("SQLSTANDIN");
    quint16 port = 0;
    QString bindAddress = QStringLiteral("127.0.0.1");
};

constexpr const char* ProductVersion = "15.0.2000.5";
constexpr const char* ProductLevel = "RTM";
constexpr const char* Edition = "Developer Edition (64-bit)";

} // namespace sqlstandin

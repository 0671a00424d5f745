#pragma once
// What the server was started with.
#include <QString>
#include <vector>

namespace sqlstandin {

struct ServerConfig {
    QString dataDir;
    QString user = QStringLiteral("sa");
    QString password;
    QString serverName = QStringLiteral("SQLSTANDIN");
    quint16 port = 0;
    QString bindAddress = QStringLiteral("127.0.0.1");
    // The compatibility levels ALTER DATABASE accepts, lowest first; new databases take the highest.
    // An older server is imitated with a list such as {80, 90} (--compatibility-levels).
    std::vector<int> compatibilityLevels{100, 110, 120, 130, 140, 150};
};

constexpr const char* ProductVersion = "15.0.2000.5";
constexpr const char* ProductLevel = "RTM";
constexpr const char* Edition = "Developer Edition (64-bit)";

} // namespace sqlstandin

#pragma once
// The debugger output of the platform: every line goes to the system log at debug priority, and
// to any capture that is alive in this process (tests read the lines through a Capture).
#include <QString>
#include <QStringList>
#include <mutex>

namespace orvo::debugoutput {

void write(const QString& line);

// While a Capture lives it records every line written by any thread, in order.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    QStringList lines() const;
    bool contains(const QString& line) const { return lines().contains(line); }
    // Number of lines that contain the fragment.
    int count(const QString& fragment) const;
    void clear();

private:
    friend void write(const QString& line);
    void add(const QString& line);
    mutable std::mutex FMutex;
    QStringList FLines;
};

} // namespace orvo::debugoutput

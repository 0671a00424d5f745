#pragma once
// Exceptions of the suite. They never cross a thread or plug-in boundary: every routine that
// runs a thread or answers a caller across a library edge catches them and reports the message.
#include <QString>
#include <exception>
#include <string>

namespace orvo {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// An operating-system failure with its errno value.
class EOSError : public Exception {
public:
    EOSError(int errorCode, const QString& message) : Exception(message), FErrorCode(errorCode) {}
    // Builds the message from errno's text, as the platform's own error text would read.
    static EOSError fromErrno(int errorCode, const QString& context = {});
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// The message of any exception, for "[Class.Routine] Error: %s" reports.
QString exceptionMessage(const std::exception& e);

} // namespace orvo

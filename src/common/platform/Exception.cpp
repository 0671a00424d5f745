/*
 * Builds EOSError's message from the errno value, the C library's text for it in the local 8-bit
 * encoding and an optional context. It prefers the suite's own QString message over what().
 */
#include "platform/Exception.h"

#include <cstring>

namespace orvo {

EOSError EOSError::fromErrno(int errorCode, const QString& context) {
    QString text = QStringLiteral("System Error.  Code: %1.\n%2")
                       .arg(errorCode)
                       .arg(QString::fromLocal8Bit(std::strerror(errorCode)));
    if (!context.isEmpty())
        text += QStringLiteral(" (%1)").arg(context);
    return EOSError(errorCode, text);
}

QString exceptionMessage(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

} // namespace orvo

#include "services/moBaseEmailService.h"

#include "platform/Exception.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRandomGenerator>

namespace orvo {

TmoBaseEmailService::TmoBaseEmailService() {
    GenerateNewBoundary(QStringLiteral("_Synapse_boundary"));
}

TmoBaseEmailService::~TmoBaseEmailService() = default;

void TmoBaseEmailService::GenerateNewBoundary(const QString& APartialString) {
    const quint32 n = QRandomGenerator::global()->bounded(2147483647u); // 0 .. 2147483646
    FCurrentBoundary = QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')).toUpper() + APartialString;
}

QByteArray TmoBaseEmailService::ToAscii(const QString& AText) {
    QByteArray out;
    out.reserve(AText.size());
    for (const char32_t c : AText.toUcs4())
        out.append(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

void TmoBaseEmailService::WriteFormField(const QString& AName, const QString& AValue, QByteArray& AStream) {
    AStream += "--" + ToAscii(FCurrentBoundary) + "\r\n";
    AStream += "Content-Disposition: form-data; name=\"" + ToAscii(AName) + "\"\r\n";
    AStream += "\r\n";
    AStream += ToAscii(AValue) + "\r\n";
}

void TmoBaseEmailService::WriteFilePart(const QString& AName, const QString& AFileName, QByteArray& AStream) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("The attachment \"%1\" cannot be read: %2").arg(AFileName, file.errorString()));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(
            QStringLiteral("The attachment \"%1\" cannot be read: %2").arg(AFileName, file.errorString()));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(AFileName, QMimeDatabase::MatchExtension);
    const QString mime =
        type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
    AStream += "--" + ToAscii(FCurrentBoundary) + "\r\n";
    AStream += "Content-Disposition: form-data; name=\"" + ToAscii(AName) + "\"; filename=\"" +
               ToAscii(AFileName) + "\"\r\n";
    AStream += "Content-Type: " + ToAscii(mime) + "\r\n";
    AStream += "\r\n";
    AStream += content + "\r\n";
}

void TmoBaseEmailService::WriteClosingBoundary(QByteArray& AStream) {
    AStream += "--" + ToAscii(FCurrentBoundary) + "--";
}

} // namespace orvo

#include "moOrvoAnalysisTypes.h"

#include "compression/moCompressEncrypt.h"
#include "database/moDatabaseManager.h"
#include "mapping/moRTTIXML.h"
#include "platform/Exception.h"
#include "platform/Settings.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>

namespace {
// A definition's query may examine a whole database.
constexpr int kAnalysisQueryTimeout = 600;
} // namespace

std::optional<QString> DefinitionPassPhrase(QString* AErrorMessage) {
    return orvo::settings::required(QString::fromLatin1(DefinitionPassPhraseSetting), AErrorMessage);
}

TAnalysisConfig::TAnalysisConfig(QObject* AParent) : QObject(AParent), FSqlQuery(new TStringList(this)) {}

void TAnalysisConfig::Reset() {
    FTitle.clear();
    FCategory.clear();
    FFailRecommendation.clear();
    FSuccessRecommendation.clear();
    FSqlQuery->Clear();
    FFailCase = fcRowCountZero;
    FFailColumnName.clear();
}

QString TAnalysisConfig::FailCaseName(TFailCases ACase) {
    return QString::fromLatin1(QMetaEnum::fromType<TFailCases>().valueToKey(ACase));
}

QByteArray TAnalysisConfig::ToXML() const {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TmoRTTISimpleXML::ObjectToXMLStream(this, buffer);
    return buffer.data();
}

void TAnalysisConfig::FromXML(const QByteArray& AXML) {
    // The mapper leaves an unknown identifier alone, which would turn a misspelt rule into
    // fcRowCountZero without a word: refuse it here.
    const auto root = moXMLDocumentFromBytes(AXML);
    if (const TmoXMLNode* failCase = root->FindChild(QStringLiteral("FailCase"))) {
        bool known = false;
        QMetaEnum::fromType<TFailCases>().keyToValue(failCase->Value().trimmed().toLatin1().constData(),
                                                     &known);
        if (!known)
            throw orvo::Exception(QStringLiteral("Unknown fail case \"%1\" (one of fcRowCountZero, "
                                                 "fcRowCountNotZero, fcFailColumContainsTrue)")
                                      .arg(failCase->Value()));
    }
    Reset();
    TmoRTTISimpleXML::XMLNodeToObject(root.get(), this);
}

bool TAnalysisConfig::LoadFromFile(const QString& AFullFileName, QString& AErrorString) {
    AErrorString.clear();
    // Every file starts from a fresh definition: nothing carries over from the file read before.
    Reset();
    if (!QFileInfo::exists(AFullFileName)) {
        AErrorString = QStringLiteral("The file \"%1\" does not exist").arg(AFullFileName);
        return false;
    }
    try {
        const std::optional<QString> key = DefinitionPassPhrase(&AErrorString);
        if (!key)
            return false;
        QBuffer text;
        text.open(QIODevice::ReadWrite);
        DecryptAndDecompressGZIP(AFullFileName, text, *key);
        FromXML(text.data());
        return true;
    } catch (const std::exception& e) {
        Reset();
        AErrorString = orvo::exceptionMessage(e);
    } catch (...) {
        Reset();
        AErrorString = QStringLiteral("Unknown error while reading \"%1\"").arg(AFullFileName);
    }
    return false;
}

bool TAnalysisConfig::SaveToFile(const QString& AFullFileName, QString& AErrorString) const {
    AErrorString.clear();
    try {
        const std::optional<QString> key = DefinitionPassPhrase(&AErrorString);
        if (!key)
            return false;
        const QString folder = QFileInfo(AFullFileName).absolutePath();
        if (!QDir().mkpath(folder))
            throw orvo::Exception(QStringLiteral("Cannot create the folder \"%1\"").arg(folder));
        QByteArray xml = ToXML();
        QBuffer text(&xml);
        text.open(QIODevice::ReadOnly);
        EncryptAndCompressGZIP(text, AFullFileName, *key);
        return true;
    } catch (const std::exception& e) {
        AErrorString = orvo::exceptionMessage(e);
    } catch (...) {
        AErrorString = QStringLiteral("Unknown error while writing \"%1\"").arg(AFullFileName);
    }
    return false;
}

TAnalysisData TAnalysisConfig::Execute(TmoDBManager* ADBManager) const {
    TAnalysisData result;
    if (!ADBManager)
        throw orvo::Exception(QStringLiteral("No database manager"));
    if (!ADBManager->CheckConnection())
        throw orvo::Exception(
            QStringLiteral("Cannot connect to the database: %1").arg(ADBManager->ConnectionError()));
    TmoDBManager::TQueryPtr set;
    if (!ADBManager->OpenQuery_Long(FSqlQuery->Lines().join(QStringLiteral("\r\n")), set,
                                    kAnalysisQueryTimeout) ||
        !set || !set->Active())
        throw orvo::Exception(ADBManager->ConnectionError().isEmpty()
                                  ? QStringLiteral("The query could not be opened")
                                  : ADBManager->ConnectionError());
    result.Title = FTitle;
    result.Category = FCategory;
    result.Recommendation = FSuccessRecommendation;
    result.Failed = false;
    auto fail = [&] {
        result.Failed = true;
        result.Recommendation = FFailRecommendation;
    };
    if (set->IsEmpty()) {
        if (FFailCase == fcRowCountZero)
            fail();
        return result;
    }
    if (FFailCase == fcRowCountNotZero)
        fail();
    for (int c = 0; c < set->FieldCount(); ++c)
        result.ColumnHeaders << set->FieldDef(c).Name;
    for (set->First(); !set->Eof(); set->Next()) {
        if (FFailCase == fcFailColumContainsTrue && set->FieldByName(FFailColumnName).AsBoolean())
            fail();
        TStringArray row;
        row.reserve(set->FieldCount());
        for (int c = 0; c < set->FieldCount(); ++c)
            row << set->Fields(c).AsString();
        result.Data << row;
    }
    return result;
}

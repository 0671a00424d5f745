#pragma once
// The analysis model: a definition (one SQL query and the rule that decides from its result
// whether the database fails the check), kept as a gzip-compressed, XOR-scrambled XML file, and
// the result record that every analysis, built in or defined, produces for the report.
#include "mapping/moStringList.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TmoDBManager;

using TStringArray = QStringList;
using TStringMatrix = QList<TStringArray>;

struct TAnalysisData {
    QString Title;
    QString Recommendation;
    TStringArray ColumnHeaders;
    TStringMatrix Data;
    bool Failed = false;
    QString Category;
};
using TAnalysisDataArray = QList<TAnalysisData>;

// A notification with one text.
using TMessageEvent = std::function<void(const QString& AMessage)>;

// The setting that holds the pass phrase of definition files (a secret).
inline constexpr const char* DefinitionPassPhraseSetting = "HealthCheck/DefinitionPassPhrase";
// The configured pass phrase, or nothing with a message naming the setting.
std::optional<QString> DefinitionPassPhrase(QString* AErrorMessage);

class TAnalysisConfig : public QObject {
    Q_OBJECT
    // Declaration order; the file form writes them in name order (Category ... Title).
    Q_PROPERTY(QString Title MEMBER FTitle)
    Q_PROPERTY(QString Category MEMBER FCategory)
    Q_PROPERTY(QString FailRecommendation MEMBER FFailRecommendation)
    Q_PROPERTY(QString SuccessRecommendation MEMBER FSuccessRecommendation)
    Q_PROPERTY(TStringList* SqlQuery READ SqlQuery)
    Q_PROPERTY(TFailCases FailCase MEMBER FFailCase)
    Q_PROPERTY(QString FailColumnName MEMBER FFailColumnName)

public:
    enum TFailCases { fcRowCountZero = 0, fcRowCountNotZero = 1, fcFailColumContainsTrue = 2 };
    Q_ENUM(TFailCases)

    explicit TAnalysisConfig(QObject* AParent = nullptr);

    // Every property back to its value after construction.
    void Reset();

    // Reads a definition file; a property the file lacks keeps its value after construction.
    // Never raises: false with the reason in AErrorString.
    bool LoadFromFile(const QString& AFullFileName, QString& AErrorString);
    // Writes the definition file (creating its folders), replacing it in one step.
    bool SaveToFile(const QString& AFullFileName, QString& AErrorString) const;

    // The readable form of a definition: the XML document that the file scrambles.
    QByteArray ToXML() const;
    // Fills the definition from that form (reset first); raises orvo::Exception on malformed XML
    // or an unknown fail rule.
    void FromXML(const QByteArray& AXML);

    // Runs the query and applies the fail rule. Raises orvo::Exception when the database cannot be
    // reached, the query fails or the fail column does not exist.
    TAnalysisData Execute(TmoDBManager* ADBManager) const;

    QString Title() const { return FTitle; }
    void SetTitle(const QString& AValue) { FTitle = AValue; }
    QString Category() const { return FCategory; }
    void SetCategory(const QString& AValue) { FCategory = AValue; }
    QString FailRecommendation() const { return FFailRecommendation; }
    void SetFailRecommendation(const QString& AValue) { FFailRecommendation = AValue; }
    QString SuccessRecommendation() const { return FSuccessRecommendation; }
    void SetSuccessRecommendation(const QString& AValue) { FSuccessRecommendation = AValue; }
    TStringList* SqlQuery() const { return FSqlQuery; }
    TFailCases FailCase() const { return FFailCase; }
    void SetFailCase(TFailCases AValue) { FFailCase = AValue; }
    QString FailColumnName() const { return FFailColumnName; }
    void SetFailColumnName(const QString& AValue) { FFailColumnName = AValue; }

    // The identifier of a fail rule as files write it ("fcRowCountNotZero").
    static QString FailCaseName(TFailCases ACase);

private:
    QString FTitle;
    QString FCategory;
    QString FFailRecommendation;
    QString FSuccessRecommendation;
    TStringList* FSqlQuery; // owned (child object)
    TFailCases FFailCase = fcRowCountZero;
    QString FFailColumnName;
};

using TFailCases = TAnalysisConfig::TFailCases;

#pragma once
// A setting held as text with typed views. Reading some views stores a replacement for an empty
// text first (a Boolean's "0", a date's current date), so reading is not free of side effects.
// Regional settings are the user's (QLocale::system()).
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

class TGenericValue : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TGenericValue(QObject* parent = nullptr) : QObject(parent) {}

    QString AsString() const { return FData; }
    void SetAsString(const QString& value) { FData = value; }
    bool AsBoolean();
    void SetAsBoolean(bool value) { FData = value ? QStringLiteral("1") : QStringLiteral("0"); }
    int AsInteger() const;
    void SetAsInteger(int value) { FData = QString::number(value); }
    double AsDouble() const;
    void SetAsDouble(double value);
    // Raises when the text is not a date in the regional form.
    QDate AsDate();
    void SetAsDate(const QDate& value);
    QDateTime AsDateTime();
    void SetAsDateTime(const QDateTime& value);
    // The time on the base date 30 December 1899, or the current date-time when it does not parse.
    QDateTime AsTime();
    void SetAsTime(const QTime& value);
    QVariant AsVariant();
    void SetAsVariant(const QVariant& value);
    QObject* AsObject() const { return FDataPtr; }
    void SetAsObject(QObject* value) { FDataPtr = value; }
    QDateTime AsFormatedDate(const QString& ADateFormat) const;

private:
    QString FData;
    QObject* FDataPtr = nullptr; // not owned
};

// Reads digits of AText under the format letters y, m, d, h, n, s at the same positions; an empty
// text gives ADefault; an impossible date or time raises.
QDateTime moStrDefToDateTime(const QString& AText, const QString& AFormat, const QDateTime& ADefault);
// "yyyymmdd"
QString moSQL_Date(const QDateTime& ADateTime);

#pragma once
// A list of lines as an object, so that an object can publish one as a property and the XML
// mapper can write it (as a "Text" element holding every line followed by CR LF) and fill it in
// place. Classes derived from it are mapped the same way, with their own published properties.
#include <QObject>
#include <QStringList>

class TStringList : public QObject {
    Q_OBJECT
public:
    explicit TStringList(QObject* AParent = nullptr);

    int Count() const { return static_cast<int>(FLines.size()); }
    const QString& Strings(int AIndex) const { return FLines.at(AIndex); }
    void Add(const QString& ALine) { FLines.append(ALine); }
    void Clear() { FLines.clear(); }

    const QStringList& Lines() const { return FLines; }
    void SetLines(const QStringList& ALines) { FLines = ALines; }

    // Every line followed by CR LF.
    QString Text() const;
    // Replaces the content by the text split at line breaks (CR LF, LF or CR); a break at the very
    // end does not start another line.
    void SetText(const QString& AText);

private:
    QStringList FLines;
};

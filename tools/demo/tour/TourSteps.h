#pragma once
// One action in each of the five tools, driven through the controls of its window (found by
// object name) as a user would press them. Each answers a record of what the window showed, with
// "ok" false and an "error" when the action could not be done.
#include <QJsonObject>
#include <QString>

namespace tour {

class TTourDriver;

// Trace Watch: creates and starts a trace of the server; ShowTrace later shows what it recorded.
QJsonObject StartTrace(TTourDriver& ADriver);
void ShowTrace(TTourDriver& ADriver, QJsonObject& ARecord);

// Database Recovery: the integrity check of the product's database, with its log screen.
QJsonObject RunIntegrityCheck(TTourDriver& ADriver);

// Orvo Analysis: every listed analysis, the report written (and mailed when so set).
QJsonObject RunAnalysis(TTourDriver& ADriver);

// Street Shifter: loads the streets from one database and inserts them into another (OLE DB
// connection strings, typed into the window's edits).
QJsonObject RunStreetLoad(TTourDriver& ADriver, const QString& ASource, const QString& ADestination);

// Grid Exporter: runs the query and fetches every row.
QJsonObject RunQuery(TTourDriver& ADriver, const QString& AQuery);

} // namespace tour

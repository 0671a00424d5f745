#pragma once
// Lists the server's user databases with their states for the settings dialogs, on a short-lived
// thread of its own; the dialog binds the events through a TWindowRelay.
#include "platform/Thread.h"

#include <QComboBox>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// One entry of a dialog's database list.
struct TDatabaseObject {
    QString Name;
    QString Status;
};

using TDatabaseNameEvent =
    std::function<void(orvo::TThread* ASender, const QString& ADatabaseName, const QString& ADatabaseStatus)>;

class TmoOrvoDatabaseNamesThread : public orvo::TThread {
public:
    std::function<void(orvo::TThread*)> BeginPopulateDatabaseName;
    TDatabaseNameEvent AddDatabaseName;
    std::function<void(orvo::TThread*)> EndPopulateDatabaseName;

protected:
    void Execute() override;
};

class TWindowRelay;

// Starts a self-freeing names thread whose events run on the relay's window thread: AAdd for each
// database, then AEnd.
void StartDatabaseNamesThread(const std::shared_ptr<TWindowRelay>& ARelay,
                              std::function<void(const QString& AName, const QString& AStatus)> AAdd,
                              std::function<void()> AEnd);

// The list entry of a database: the name alone when it is ONLINE, else "name - [status]"; the
// entry keeps its TDatabaseObject.
void AddDatabaseEntry(QComboBox* AList, const QString& AName, const QString& AStatus);
// The object of the chosen entry, or nothing.
std::optional<TDatabaseObject> ChosenDatabase(const QComboBox* AList);

#pragma once
// The query window: a support technician types a query, runs it against the product's database
// and reads the rows in a grid. Nothing it runs can change data (see TReadOnlyQuery).
#include <QWidget>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QLabel;
class QSplitter;
class QTableView;
class QToolBar;
class TResultModel;
class TQueryCanceller;
class TSqlEditor;

namespace gridexport {

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* AParent = nullptr);
    ~TfrmMain() override;

    TSqlEditor* Editor() const { return sqlMain; }
    QTableView* Grid() const { return jvdbgrdMain; }
    TResultModel* Model() const { return FModel; }
    QLabel* RowsLabel() const { return lblRows; }
    // The visible columns in their order on screen.
    QList<int> VisibleColumns() const;

public Q_SLOTS:
    void btnExecuteClick();
    void FetchAll();
    // Copies the selection as tab-separated text, optionally with the column names first.
    void CopySelection(bool AWithHeaders = false);
    void SaveAsCsv();
    void ChooseColumns();
    // Stops the query that is running (the Cancel button of its progress window).
    void CancelQuery();

private:
    void BuildControls();
    void UpdateRowsLabel(qsizetype ARows, bool AAll);
    // Reads the names for word completion on a connection and thread of their own.
    void LoadCatalogWords();
    bool WithProgress(const QString& ALabel,
                      const std::function<bool(const std::function<bool(qsizetype)>&)>& AWork);

    QToolBar* tlbMain = nullptr;
    QAction* btnExecute = nullptr;
    QAction* actFetchAll = nullptr;
    QAction* actSaveCsv = nullptr;
    QLabel* lblRows = nullptr;
    TSqlEditor* sqlMain = nullptr;
    QSplitter* jvspltrMain = nullptr;
    QTableView* jvdbgrdMain = nullptr;
    TResultModel* FModel = nullptr;
    QString FConnectionString;
    bool FCatalogLoaded = false;
    std::thread FCatalogReader;                  // joined before the window goes
    std::shared_ptr<TQueryCanceller> FCanceller; // of the query running now
};

} // namespace gridexport

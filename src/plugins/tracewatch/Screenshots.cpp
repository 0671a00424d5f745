// Renders the trace window to "tracewatch-<state>.png" in the folder given as the only argument
// (default "screenshots"): without a trace, with recorded batches in the grid as a running trace
// shows them, and after that trace has stopped. No server is asked: the grid is filled with sample rows.
#include "FMain.h"
#include "TraceRows.h"
#include "dialogs/moScreenshots.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

QList<TTraceRow> sampleRows() {
    const QDateTime start(QDate(2026, 3, 14), QTime(9, 41, 7));
    return {
        {start, QStringLiteral("SELECT * FROM [Customer] WHERE [Surname] LIKE 'Sm%'"),
         QStringLiteral("Orvo Point of Sale"), QStringLiteral("kxSQL")},
        {start.addSecs(3), QStringLiteral("EXEC sp_StockValuation @StoreNo = 4"),
         QStringLiteral("Orvo Back Office"), QStringLiteral("kxSQL")},
        {start.addSecs(11),
         QStringLiteral("UPDATE [Stock] SET [OnHand] = [OnHand] - 1\r\nWHERE [StockID] = 118342"),
         QStringLiteral("Orvo Point of Sale"), QStringLiteral("kxSQL")},
        {start.addSecs(42),
         QStringLiteral("BACKUP DATABASE [kxSQL] TO DISK = N'/var/opt/mssql/backup/kx.bak'"),
         QStringLiteral("BackupCourier"), QStringLiteral("master")},
    };
}

bool render(const QDir& AFolder) {
    tracewatch::TfrmMain window;
    window.resize(900, 520);
    window.show();
    bool ok = orvo::screenshots::Save(window, AFolder, QStringLiteral("tracewatch-1-no-trace.png"));

    // What a running trace shows after "Show Current Trace".
    window.GridModel()->SetRows(sampleRows());
    window.findChild<QLabel*>(QStringLiteral("lblInfo"))->setText(QStringLiteral("Trace Running"));
    auto* main = window.findChild<QPushButton*>(QStringLiteral("btnCreateTrace"));
    const QIcon createIcon = main->icon();
    main->setText(QStringLiteral("Pause Trace"));
    main->setIcon(window.style()->standardIcon(QStyle::SP_MediaPause));
    for (const char* name : {"btnShowCurrentTrace", "btnRemoveTrace", "btnExport"})
        window.findChild<QPushButton*>(QLatin1String(name))->setEnabled(true);
    ok &= orvo::screenshots::Save(window, AFolder, QStringLiteral("tracewatch-2-running.png"));

    // A trace the server no longer lists (closed elsewhere, or the server restarted): its rows stay.
    window.findChild<QLabel*>(QStringLiteral("lblInfo"))
        ->setText(QStringLiteral("Trace 1 has stopped: the server no longer lists it (it was closed, or the "
                                 "server restarted). What it recorded can still be shown and exported"));
    main->setText(QStringLiteral("Create Trace"));
    main->setIcon(createIcon);
    ok &= orvo::screenshots::Save(window, AFolder, QStringLiteral("tracewatch-3-stopped.png"));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    return orvo::screenshots::Run(argc, argv, render);
}

#include "dialogs/moFileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <mutex>

namespace {
std::mutex gHookMutex;
FileDialogHook gHook;

std::optional<QString> answer(const FileDialogRequest& request) {
    FileDialogHook hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gHook;
    }
    if (hook)
        return hook(request);
    // Nobody to ask in a run without widgets: the same as Cancel.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    QString chosen;
    if (request.kind == TFileDialogKind::OpenFile)
        chosen = QFileDialog::getOpenFileName(request.owner, request.title, request.initialFolder,
                                              QtNameFilter(request.filter));
    else
        chosen = QFileDialog::getExistingDirectory(request.owner, request.title, request.initialFolder);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}
} // namespace

QString QtNameFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString masks = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the masks from the brackets of the description.
        if (!description.contains(QLatin1Char('(')))
            description += QStringLiteral(" (%1)").arg(masks);
        result << description;
    }
    return result.join(QStringLiteral(";;"));
}

std::optional<QString> PromptForFileName(QWidget* owner, const QString& title, const QString& initialFolder,
                                         const QString& filter) {
    return answer({TFileDialogKind::OpenFile, owner, title, initialFolder, filter});
}

std::optional<QString> BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
    return answer({TFileDialogKind::BrowseFolder, owner, title, initialFolder, QString()});
}

FileDialogHook SetFileDialogHook(FileDialogHook hook) {
    std::lock_guard lock(gHookMutex);
    std::swap(gHook, hook);
    return hook;
}

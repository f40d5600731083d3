/*
 * Loads the History window module once, at the first call, and keeps either its entry point or the
 * reason it failed. Later calls reuse that outcome: they open the window, or show a warning that
 * says why it cannot open.
 */
#include "app/HistoryWindowModule.h"

#include "historywindow/HistoryWindowEntry.h"
#include "platform/InstalledFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMessageBox>

namespace {

// The entry point, with the module loaded for the program's life; or why it could not be.
struct Loaded
{
    ShowHistoryWindowFunction show = nullptr;
    QString failure;
};

Loaded load()
{
    Loaded loaded;
    const QStringList folders =
        InstalledFiles::moduleFolders(QCoreApplication::applicationDirPath());
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(historyWindowModuleName());
        if (!QFileInfo::exists(path))
            continue;
        QLibrary module(path);
        // The library stays loaded after the QLibrary object goes out of scope, so the resolved
        // pointer stays usable.
        loaded.show =
            reinterpret_cast<ShowHistoryWindowFunction>(module.resolve(ShowHistoryWindowSymbol));
        if (loaded.show)
            return loaded;
        // Kept in case no later folder works; a later failed resolve overwrites it.
        loaded.failure = module.errorString();
    }
    // An empty failure means no folder held the file at all.
    if (loaded.failure.isEmpty())
        loaded.failure = historyWindowModuleName() + QStringLiteral(" was not found in ") +
                         folders.join(QStringLiteral(", "));
    return loaded;
}

} // namespace

QString historyWindowModuleName()
{
    return QStringLiteral("libtocsinel_history_window.so");
}

void showHistoryWindow(const QString& dataFolder, QWidget* parent)
{
    static const Loaded loaded = load();
    if (loaded.show) {
        loaded.show(dataFolder, parent);
        return;
    }
    QMessageBox::warning(parent, QStringLiteral("History"),
                         QStringLiteral("The History window cannot be opened: ") + loaded.failure);
}

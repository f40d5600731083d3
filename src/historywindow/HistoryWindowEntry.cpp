// The History window as a module: the window program loads it at the first "History...", so
// Qt Charts (with Qt OpenGL) is neither linked nor loaded at start-up.
#include "historywindow/HistoryWindowEntry.h"
#include "historywindow/HistoryWindow.h"

extern "C" Q_DECL_EXPORT void tocsinel_show_history_window(const QString& dataFolder,
                                                           QWidget* parent)
{
    HistoryWindow::showFor(dataFolder, parent);
}

#include "app/TAppForm.h"
#include "app/Theme.h"
#include "platform/WorkerThread.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tocsinel"));
    // The tray icon keeps the program alive while the window is hidden; closing the
    // window or "Exit" ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::CaptureSystemLook();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    int exitCode = 0;
    {
        TAppForm form(QCoreApplication::applicationFilePath(), arguments);
        // Centred on the screen when first shown.
        if (const QScreen* screen = form.screen()) {
            QRect frame = form.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            form.move(frame.topLeft());
        }
        form.show();
        exitCode = app.exec();
    }
    // A checker still waiting for a network answer after the window closed holds nothing of
    // ours any more; end the process without waiting for it.
    if (WorkerThread::Running() > 0) {
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

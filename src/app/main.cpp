#include "app/TAppForm.h"
#include "app/Theme.h"

#include <QApplication>
#include <QScreen>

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
    TAppForm form(QCoreApplication::applicationFilePath(), arguments);
    // Centred on the screen when first shown.
    if (const QScreen* screen = form.screen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    form.show();
    return app.exec();
}

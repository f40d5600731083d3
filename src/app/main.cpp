#include "app/TAppForm.h"
#include "app/Theme.h"

#include <QApplication>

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
    form.show();
    return app.exec();
}

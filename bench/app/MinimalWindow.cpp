// The yardstick for the start-up measurement in startup.sh: the least a Qt Widgets program
// does to show a main window, built with the same flags and libraries as the monitor.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal Window"));
    window.setCentralWidget(new QLabel(QStringLiteral("Minimal Window")));
    window.resize(673, 592);
    window.show();
    return app.exec();
}

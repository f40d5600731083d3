// The yardstick for the start-up measurement in startup.sh: the least a Qt Widgets program
// does to show a main window, built with the same flags and libraries as the monitor.
// With "--ticking-label" one small label counts down every second, which is the least a shown
// countdown costs while the program idles. "--hidden" hides the window once it is shown, as the
// monitor hides in the notification area: with "--ticking-label" that is the least a program
// costs that wakes once a second.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal Window"));
    QTimer tick;
    if (!app.arguments().contains(QStringLiteral("--ticking-label"))) {
        window.setCentralWidget(new QLabel(QStringLiteral("Minimal Window")));
    } else {
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        layout->addWidget(new QLabel(QStringLiteral("Minimal Window")));
        auto* countdown = new QLabel(QStringLiteral("600"));
        countdown->setFixedSize(70, countdown->sizeHint().height());
        layout->addWidget(countdown);
        QObject::connect(&tick, &QTimer::timeout, countdown, [countdown] {
            const int left = countdown->text().toInt() - 1;
            countdown->setText(QString::number(left > 0 ? left : 600));
        });
        tick.start(1000);
        window.setCentralWidget(central);
    }
    window.resize(673, 592);
    window.show();
    if (app.arguments().contains(QStringLiteral("--hidden")))
        QTimer::singleShot(0, &window, &QWidget::hide);
    return app.exec();
}

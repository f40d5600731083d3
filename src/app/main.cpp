#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tocsinel"));
    QLabel label(QStringLiteral("Tocsinel"));
    label.show();
    return app.exec();
}

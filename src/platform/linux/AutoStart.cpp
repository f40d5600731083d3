#include "platform/AutoStart.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Quotes one argument for the Exec key of a desktop entry: double quotes around it,
// with the characters that the format reserves inside quotes escaped by a backslash.
QString quoteExecArgument(const QString& arg)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    // Desktop entry values escape a backslash once more at the string level, and line breaks
    // and tabs too, so that a file name holding one cannot end the line or start a new key.
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    out.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    out.replace(QLatin1Char('%'), QLatin1String("%%"));
    return out;
}

} // namespace

namespace AutoStart {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/zunbrik-tocsinel.desktop");
}

QString readCommand()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    }
    return {};
}

void write(const QString& programPath)
{
    const QString path = entryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=ZUNBRIK Tocsinel\n"
                                        "Exec=") +
                         quoteExecArgument(programPath) +
                         QStringLiteral(" /auto\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    const FileWriteResult written = writeWholeFile(path, text.toUtf8());
    if (!written.ok())
        throw AutoStartError(QStringLiteral("Cannot write %1: %2").arg(path, written.failure));
}

void remove()
{
    QFile::remove(entryPath());
}

} // namespace AutoStart

#include "app/MainWindow.h"
#include "app/Theme.h"
#include "versioninfo/ProgramVersion.h"

#include <QApplication>
#include <QByteArray>
#include <QByteArrayList>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The exit code of a start without a usable desktop display.
constexpr int NoDisplayExitCode = 1;

const char* g_programName = "tocsinel";

// The displays named in the environment, for the message: DISPLAY=":0", WAYLAND_DISPLAY="...".
QByteArray displayNames()
{
    QByteArrayList names;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            names << QByteArray(variable) + "=\"" + qgetenv(variable) + '"';
    }
    return names.isEmpty() ? QByteArray("none named") : names.join(", ");
}

[[noreturn]] void exitWithoutDisplay(const QByteArray& reason)
{
    std::fprintf(stderr, "%s: %s; Tocsinel needs a desktop session to show its window\n",
                 g_programName, reason.constData());
    std::fflush(stderr);
    std::_Exit(NoDisplayExitCode);
}

// True when the user chose the platform plugin, in the environment or on the command line.
bool platformChosen(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0)
            return true;
    }
    return false;
}

// While the application object connects to the display, Qt's messages are held back: a
// display that cannot be reached makes Qt print several lines and abort, and the user should
// see one clear line and a plain exit instead. When the connection succeeds, the held
// messages are passed on unchanged.
struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

// Qt may log from its own threads while the application object is built.
std::mutex g_heldMutex;
std::vector<HeldMessage> g_held;
QtMessageHandler g_previousHandler = nullptr;

void holdStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const std::lock_guard lock(g_heldMutex);
    if (type == QtFatalMsg) {
        bool unreachable = false;
        for (const HeldMessage& m : g_held) {
            if (m.text.contains(QLatin1String("could not connect to display"),
                                Qt::CaseInsensitive) ||
                m.text.contains(QLatin1String("Failed to create wl_display"), Qt::CaseInsensitive))
                unreachable = true;
        }
        const QByteArray displays = " (" + displayNames() + ")";
        if (unreachable)
            exitWithoutDisplay("cannot connect to the desktop display" + displays);
        // Any other failure of the platform: its first line says what went wrong.
        QByteArray firstLine = text.section(QLatin1Char('\n'), 0, 0).trimmed().toLocal8Bit();
        if (firstLine.endsWith('.'))
            firstLine.chop(1);
        exitWithoutDisplay("cannot open the desktop display" + displays + ": " + firstLine);
    }
    g_held.push_back({type, QByteArray(context.file), context.line, QByteArray(context.function),
                      QByteArray(context.category), text});
}

void releaseStartMessages()
{
    qInstallMessageHandler(g_previousHandler);
    const std::lock_guard lock(g_heldMutex);
    for (const HeldMessage& m : g_held) {
        const QMessageLogContext context(m.file.isNull() ? nullptr : m.file.constData(), m.line,
                                         m.function.isNull() ? nullptr : m.function.constData(),
                                         m.category.isNull() ? nullptr : m.category.constData());
        if (g_previousHandler)
            g_previousHandler(m.type, context, m.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(m.text));
    }
    g_held.clear();
}

const char* const HelpText =
    "Usage: %s [/auto]\n"
    "Tocsinel watches a small server room from the desktop: every check interval it reads\n"
    "the air-conditioner units' pages and pings the hosts of its list, and raises an\n"
    "alarm on trouble. It needs a desktop display.\n"
    "\n"
    "  /auto      start minimised (the auto-start entry starts it so)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The same monitor without a window, as a service: tocsineld (see tocsineld --help).\n";

// "--help" and "--version" are answered on standard output before a display is needed; every
// other argument keeps its meaning for the window. Returns false when neither is asked for.
bool answerInformationRequest(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(HelpText, g_programName);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            // The About box's text, read from the version block of our own file.
            const QCoreApplication core(argc, argv);
            const ProgramVersion version =
                readProgramVersion(QCoreApplication::applicationFilePath());
            std::printf("%s\n", qPrintable(version.productAndVersion()));
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 0 && argv[0] && *argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        g_programName = slash ? slash + 1 : argv[0];
    }
    if (answerInformationRequest(argc, argv))
        return 0;
    // Without any display Qt would abort with a long message; say it in one line instead.
    if (!platformChosen(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        exitWithoutDisplay("no desktop display (neither DISPLAY nor WAYLAND_DISPLAY is set)");

    // On X11 the window's pixels go to the server in its requests rather than through shared
    // memory: with shared memory the server answers every repaint with a completion event, so
    // the idle program woke twice a second for its countdown instead of once. The window is
    // small and its repaints are mostly the countdown and console lines, so the copy costs
    // nothing measurable. An explicit setting of the variable is left as it is; ours is read
    // when the display connection opens and is not passed on to the programs this one starts.
    const bool sharedMemoryOff = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (sharedMemoryOff)
        qputenv("QT_XCB_NO_MITSHM", "1");
    g_previousHandler = qInstallMessageHandler(holdStartMessage);
    QApplication app(argc, argv);
    if (sharedMemoryOff)
        qunsetenv("QT_XCB_NO_MITSHM");
    releaseStartMessages();

    QApplication::setApplicationName(QStringLiteral("Tocsinel"));
    // The tray icon keeps the program alive while the window is hidden; closing the
    // window or "Exit" ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::captureSystemLook();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    int exitCode = 0;
    {
        MainWindow form(QCoreApplication::applicationFilePath(), arguments);
        // Centred on the screen when first shown.
        if (const QScreen* screen = form.screen()) {
            QRect frame = form.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            form.move(frame.topLeft());
        }
        form.show();
        exitCode = app.exec();
    }
    return exitCode;
}

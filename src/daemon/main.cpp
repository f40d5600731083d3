// tocsineld: the monitor without a window, for a machine without a desktop. Qt Core only.
#include "daemon/DaemonOptions.h"
#include "daemon/ServiceRunner.h"
#include "versioninfo/ProgramVersion.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    // The restart runs the program again with exactly these arguments.
    std::vector<QByteArray> arguments(argv, argv + argc);
    QCoreApplication app(argc, argv);
    const QString programFile = QCoreApplication::applicationFilePath();
    const ProgramVersion version = readProgramVersion(programFile);
    QCoreApplication::setApplicationName(version.productName);
    QCoreApplication::setApplicationVersion(version.versionText);

    const DaemonOptions options =
        DaemonOptions::parse(QCoreApplication::arguments(), version.productAndVersion());
    switch (options.action) {
    case DaemonOptions::Action::ShowHelp:
    case DaemonOptions::Action::ShowVersion:
        std::fputs(options.text.toLocal8Bit().constData(), stdout);
        return DaemonExit::Ok;
    case DaemonOptions::Action::Fail:
        // A monitoring system reads the first line of standard output.
        if (options.once)
            std::printf("TOCSINEL UNKNOWN - %s", options.text.toLocal8Bit().constData());
        std::fprintf(stderr, "tocsineld: %sTry 'tocsineld --help'.\n",
                     options.text.toLocal8Bit().constData());
        return options.once ? DaemonExit::Unknown : DaemonExit::Failure;
    case DaemonOptions::Action::Run:
        break;
    }
    ServiceRunner runner(options, programFile, version, std::move(arguments));
    return runner.run();
}

#include "monitor/HostLine.h"

HostLine HostLine::parse(const QString& line)
{
    HostLine result;
    result.watchOnly = line.startsWith(QLatin1Char('!'));
    const QString hostText = result.watchOnly ? line.mid(1) : line;
    const qsizetype blank = hostText.indexOf(QLatin1Char(' '));
    result.hostName = blank < 0 ? hostText : hostText.left(blank);
    return result;
}

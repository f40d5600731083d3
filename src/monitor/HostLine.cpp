#include "monitor/HostLine.h"

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

HostLine HostLine::parse(const QString& line)
{
    HostLine result;
    result.watchOnly = line.startsWith(QLatin1Char('!'));
    const QString hostText = result.watchOnly ? line.mid(1) : line;
    qsizetype start = 0;
    while (start < hostText.size() && isBlank(hostText[start]))
        ++start;
    qsizetype end = start;
    while (end < hostText.size() && !isBlank(hostText[end]))
        ++end;
    result.hostName = hostText.mid(start, end - start);
    result.comment = hostText.mid(end).trimmed();
    // A summary line, perfdata or a metrics label never names a host by an empty text.
    result.label = result.hostName.isEmpty() ? line.trimmed() : result.hostName;
    return result;
}

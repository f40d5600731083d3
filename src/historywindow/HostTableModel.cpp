/*
 * Holds the History window's host rows and serves them to the table view by column and role.
 * setReport copies the report's summaries and hands each failure period to its host's row by
 * walking both lists in step, which relies on both being ordered by host line; clear empties both.
 * data() shows each host line through displayLine with a length cap, formats numbers with the
 * user's locale, gives tool tips for the host, failure and strip columns, and right-aligns the
 * numeric columns. periods() and span() give the strip delegate what it draws.
 */
#include "historywindow/HostTableModel.h"

#include <QDateTime>
#include <QLocale>

namespace {

// A tool tip lists this many periods at most.
constexpr size_t ToolTipPeriods = 12;
// A tool tip shows this much of a host line at most.
constexpr qsizetype ToolTipLineChars = 500;
// The table shows this much of a host line at most: a line of megabytes (a hand-made history)
// would otherwise be laid out on every paint.
constexpr qsizetype TableLineChars = 1000;

// Converts epoch milliseconds to local time in the locale's short date-and-time format.
QString localTime(qint64 ms)
{
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

} // namespace

HostTableModel::HostTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void HostTableModel::setReport(const HostReport& report, HistorySpan span)
{
    beginResetModel();
    m_summaries = report.summaries;
    m_span = span;
    // One empty list per summary, so every row has a list even when the host had no failures.
    m_periods.assign(m_summaries.size(), {});
    // Both lists are ordered by host line: walk them side by side.
    size_t row = 0;
    for (const FailurePeriod& period : report.periods) {
        while (row < m_summaries.size() && m_summaries[row].host != period.host)
            ++row;
        if (row == m_summaries.size())
            break;
        m_periods[row].push_back(period);
    }
    endResetModel();
}

void HostTableModel::clear()
{
    beginResetModel();
    m_summaries.clear();
    m_periods.clear();
    endResetModel();
}

const std::vector<FailurePeriod>& HostTableModel::periods(int row) const
{
    // at() throws std::out_of_range for a row outside the table.
    return m_periods.at(size_t(row));
}

// For maxChars 10 and a 12-character line, 7 characters are kept and "..." added, 10 in all; if
// the 7th is a high surrogate only 6 are kept. Control characters and the line and paragraph
// separators become spaces after the cut, so the length does not change.
QString HostTableModel::displayLine(const QString& line, qsizetype maxChars)
{
    QString shown = line;
    if (line.size() > maxChars) {
        qsizetype kept = maxChars - 3;
        if (kept > 0 && line.at(kept - 1).isHighSurrogate())
            --kept; // never half a character
        shown = line.left(kept) + QStringLiteral("...");
    }
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return shown;
}

int HostTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_summaries.size());
}

int HostTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HostTableModel::data(const QModelIndex& index, int role) const
{
    // A stale index past the current rows, possible after a reset, gets no data.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const HostSummary& host = m_summaries[size_t(index.row())];
    const QLocale locale;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case HostColumn:
            return displayLine(host.host, TableLineChars);
        case AvailabilityColumn:
            // Two decimals in the locale's notation: 99.5 shows as "99.50 %" in English.
            return QStringLiteral("%1 %").arg(locale.toString(host.availabilityPercent, 'f', 2));
        case FailuresColumn:
            return locale.toString(host.failures);
        // Milliseconds to the microsecond recorded, so a loopback echo does not show as 0.
        case MeanColumn:
            // A host without a measured round trip shows "-"; with three decimals, 0.042 ms shows
            // as "0.042".
            return host.meanRoundTripMs ? locale.toString(*host.meanRoundTripMs, 'f', 3)
                                        : QStringLiteral("-");
        case WorstColumn:
            return host.worstRoundTripMs ? locale.toString(*host.worstRoundTripMs, 'f', 3)
                                         : QStringLiteral("-");
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() == HostColumn)
            return displayLine(host.host, ToolTipLineChars);
        if (index.column() == FailuresColumn)
            return tr("%n check(s) in the range", nullptr, int(host.checks));
        if (index.column() == StripColumn)
            return periodsToolTip(index.row());
        return {};
    }
    // Numeric columns are right-aligned; the host and strip columns keep the default alignment.
    if (role == Qt::TextAlignmentRole && index.column() != HostColumn &&
        index.column() != StripColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QString HostTableModel::periodsToolTip(int row) const
{
    const std::vector<FailurePeriod>& periods = m_periods[size_t(row)];
    if (periods.empty())
        return tr("No failures in the range");
    QStringList lines;
    // At most 12 lines: 15 periods show the first 12 and then "and 3 more".
    for (size_t i = 0; i < periods.size() && i < ToolTipPeriods; ++i) {
        const FailurePeriod& period = periods[i];
        lines << (period.ongoing ? tr("%1 - %2 (still failing)") : tr("%1 - %2"))
                     .arg(localTime(period.startMs), localTime(period.endMs));
    }
    if (periods.size() > ToolTipPeriods)
        lines << tr("and %n more", nullptr, int(periods.size() - ToolTipPeriods));
    return lines.join(u'\n');
}

QVariant HostTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Other roles and the vertical header fall back to the base class; buildLayout measures these
    // horizontal texts to size the columns.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case HostColumn:
        return tr("Host");
    case AvailabilityColumn:
        return tr("Availability");
    case FailuresColumn:
        return tr("Failures");
    case MeanColumn:
        return tr("Mean RTT (ms)");
    case WorstColumn:
        return tr("Worst RTT (ms)");
    case StripColumn:
        return tr("Failure periods");
    default:
        return {};
    }
}

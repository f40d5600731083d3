#pragma once

#include "history/HistoryView.h"

#include <QAbstractTableModel>

#include <vector>

/// The host table of the History window: per host line its availability, failures, mean and
/// worst round trip over the range, and its failure periods (drawn by FailureStripDelegate).
class HostTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        HostColumn,
        AvailabilityColumn,
        FailuresColumn,
        MeanColumn,
        WorstColumn,
        StripColumn,
        ColumnCount
    };

    explicit HostTableModel(QObject* parent = nullptr);

    /// Shows "report" over "span" (replaces what was shown).
    void setReport(const HostReport& report, HistorySpan span);
    /// Shows nothing.
    void clear();

    /// The range the failure periods are drawn over.
    HistorySpan span() const { return m_span; }
    /// The failure periods of a row, ordered by start.
    const std::vector<FailurePeriod>& periods(int row) const;

    /// The host line as one line of text: control characters (line breaks, tabs) shown as
    /// spaces so that no line can stretch or split its row, and a line longer than
    /// "maxChars" cut to that length with "..." at its end.
    static QString displayLine(const QString& line, qsizetype maxChars);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString periodsToolTip(int row) const;

    std::vector<HostSummary> m_summaries;
    std::vector<std::vector<FailurePeriod>> m_periods;
    HistorySpan m_span;
};

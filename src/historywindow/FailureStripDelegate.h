#pragma once

#include "history/HistoryView.h"

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>

#include <vector>

class QPainter;

/// Draws a host's failure periods in the host table's last column: a time strip over the
/// range with each period marked in red (at least two pixels wide, so a single failed check
/// shows).
class FailureStripDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    /// The part of "strip" that marks [startMs, endMs] of "span".
    static QRect periodRect(const QRect& strip, HistorySpan span, qint64 startMs, qint64 endMs);
    /// The colour of a failure period (and of the chart's alarm line) on "background".
    static QColor failureColor(const QColor& background);
    /// Draws "periods" on "strip" (background and marks).
    static void paintStrip(QPainter& painter, const QRect& strip, const QPalette& palette,
                           HistorySpan span, const std::vector<FailurePeriod>& periods);
};

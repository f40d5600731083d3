/*
 * Paints the host table's failure-strip column. The cell is first painted in the usual way; then,
 * for cells of a HostTableModel, a faint bar inset by 4 pixels is drawn, with each of the row's
 * failure periods filled over it. periodRect maps times in the model's span linearly onto the
 * strip's x range.
 */
#include "historywindow/FailureStripDelegate.h"

#include "historywindow/HostTableModel.h"

#include <QPainter>

#include <algorithm>

QRect FailureStripDelegate::periodRect(const QRect& strip, HistorySpan span, qint64 startMs,
                                       qint64 endMs)
{
    // A span of zero or negative length is treated as 1 ms, so the division below never divides by
    // zero.
    const double length = double(std::max<qint64>(span.toMs - span.fromMs, 1));
    auto x = [&](qint64 ms) {
        // Clamping cuts periods at the strip's edges. Example: span 0..1000, strip left 10 and
        // width 200; startMs 250 gives 10+50=60, endMs 260 gives 62, and the minimum width below
        // makes the rectangle 60..62.
        const double share = std::clamp(double(ms - span.fromMs) / length, 0.0, 1.0);
        return strip.left() + int(share * strip.width());
    };
    // Left is kept at most right()-1, so a period at the very end still overlaps the strip by its
    // two pixels.
    const int left = std::min(x(startMs), strip.right() - 1);
    const int right = std::max(x(endMs), left + 2);
    return {left, strip.top(), right - left, strip.height()};
}

QColor FailureStripDelegate::failureColor(const QColor& background)
{
    // One of two fixed colours, picked by the same lightness-below-128 test the chart uses for a
    // dark background.
    return background.lightness() < 128 ? QColor(0xFF, 0x5C, 0x5C) : QColor(0xD0, 0x1F, 0x1F);
}

void FailureStripDelegate::paintStrip(QPainter& painter, const QRect& strip,
                                      const QPalette& palette, HistorySpan span,
                                      const std::vector<FailurePeriod>& periods)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // A faint bar, so that a host without failures still shows the range it was watched over.
    QColor bar = base;
    // One part text to five parts base: a base of 255 with text 0 gives 212 in each channel.
    bar.setRed((base.red() * 5 + text.red()) / 6);
    bar.setGreen((base.green() * 5 + text.green()) / 6);
    bar.setBlue((base.blue() * 5 + text.blue()) / 6);
    painter.fillRect(strip, bar);
    const QColor failure = failureColor(base);
    for (const FailurePeriod& period : periods)
        painter.fillRect(periodRect(strip, span, period.startMs, period.endMs), failure);
}

void FailureStripDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const auto* model = qobject_cast<const HostTableModel*>(index.model());
    // Cells of any other model get only the standard painting.
    if (!model)
        return;
    const QRect strip = option.rect.adjusted(4, 4, -4, -4);
    // Below these sizes the inset strip would leave no room to mark a period.
    if (strip.width() < 4 || strip.height() < 2)
        return;
    // save/restore keeps these fills from changing the painter state for the cells painted next.
    painter->save();
    paintStrip(*painter, strip, option.palette, model->span(), model->periods(index.row()));
    painter->restore();
}

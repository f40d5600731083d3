#pragma once

#include "history/HistoryView.h"

#include <QChartView>
#include <QColor>

class QChart;
class QPalette;

/// The temperature chart of the History window: one line per unit (the buckets' means), a
/// lighter band from each bucket's lowest to highest temperature when buckets hold more than
/// one reading, and the alarm temperature as a red dashed step line; a local-time axis over
/// exactly the range and a value axis in °C. Colours follow the palette.
namespace HistoryChart {

/// The alarm line's name in the legend.
QString alarmSeriesName();

/// Fills "chart" with "snapshot" (replacing what it showed), coloured for "palette".
void show(QChart& chart, const HistorySnapshot& snapshot, const QPalette& palette);

/// The colour of the n-th unit's line on a background of "background".
QColor unitColor(int n, const QColor& background);

} // namespace HistoryChart

/// A chart view that says when it has painted (the window reports its first paint after the
/// data arrived).
class HistoryChartView : public QChartView
{
    Q_OBJECT

public:
    using QChartView::QChartView;

Q_SIGNALS:
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
};

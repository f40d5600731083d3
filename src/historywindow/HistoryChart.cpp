/*
 * Rebuilds a QChart from a HistorySnapshot. It removes the old series and axes, styles the chart
 * from the palette, and sets a date-time axis over the span together with a °C value axis. For
 * each unit it adds a mean line and, where any bucket's min differs from its max, a translucent
 * min-max band thinned by coarseBand. The dashed alarm line from HistoryView::alarmLine comes
 * last, and the value axis is then fitted to every finite value plotted. HistoryChartView emits
 * painted() after each repaint.
 */
#include "historywindow/HistoryChart.h"

#include "historywindow/FailureStripDelegate.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPalette>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Unit names longer than this are cut in the legend (a unit address may be any text).
constexpr qsizetype LegendNameChars = 48;
// The min-max band has at most this many points a side: about one per two pixels of a wide
// chart. Finer, its jagged outline costs the painter a second and shows nothing more.
constexpr qsizetype BandPoints = 500;

// The envelope of "lows" and "highs" (points at the same x) in at most BandPoints groups.
void coarseBand(QList<QPointF>& lows, QList<QPointF>& highs)
{
    const qsizetype n = lows.size();
    // Example: 1200 points give groups of (1200+499)/500 = 3, so 400 points a side; at most 500
    // points give a group of 1 and the lists stay as they are.
    const qsizetype group = (n + BandPoints - 1) / BandPoints;
    if (group <= 1)
        return;
    QList<QPointF> low, high;
    for (qsizetype first = 0; first < n; first += group) {
        const qsizetype last = std::min(first + group, n) - 1;
        // The band keeps the lowest low and highest high of each group, so the thinned band is
        // never narrower than the full one.
        double x = 0, bottom = lows[first].y(), top = highs[first].y();
        for (qsizetype i = first; i <= last; ++i) {
            x += lows[i].x();
            bottom = std::min(bottom, lows[i].y());
            top = std::max(top, highs[i].y());
        }
        // Divided by the group's real size, because the last group may be shorter: with 1201
        // points and groups of 3, it holds one point.
        x /= double(last - first + 1);
        low.append({x, bottom});
        high.append({x, top});
    }
    lows = std::move(low);
    highs = std::move(high);
}

bool isDark(const QColor& background)
{
    return background.lightness() < 128;
}

QColor mixed(const QColor& a, const QColor& b, double share)
{
    // Linear mix per channel: share 0 gives a, share 1 gives b; the grid uses 0.18 of the text
    // colour.
    return QColor::fromRgbF(float(a.redF() * (1 - share) + b.redF() * share),
                            float(a.greenF() * (1 - share) + b.greenF() * share),
                            float(a.blueF() * (1 - share) + b.blueF() * share));
}

QString legendName(const QString& unit)
{
    // Cut first: an address of megabytes is not walked character by character.
    QString name = unit;
    if (name.size() > LegendNameChars) {
        // 45 characters plus "..." make 48; if the cut would split a surrogate pair, one more
        // character is dropped so no half pair is left.
        qsizetype kept = LegendNameChars - 3;
        if (name.at(kept - 1).isHighSurrogate())
            --kept;
        name = name.left(kept) + QStringLiteral("...");
    }
    // Control characters become spaces before the name reaches the legend.
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return name;
}

QString timeFormat(HistoryRange range)
{
    switch (range) {
    case HistoryRange::Day:
        return QStringLiteral("HH:mm");
    case HistoryRange::Week:
        return QStringLiteral("ddd HH:mm");
    case HistoryRange::Month:
        return QStringLiteral("d MMM");
    case HistoryRange::Year:
        break;
    }
    // Year, and any value outside the enum, ends up with this format.
    return QStringLiteral("MMM yyyy");
}

int tickCount(HistoryRange range)
{
    switch (range) {
    case HistoryRange::Day:
        return 7; // every 4 hours
    case HistoryRange::Week:
        return 8; // every day
    case HistoryRange::Month:
        return 7; // every 5 days
    case HistoryRange::Year:
        break;
    }
    return 7; // about every two months
}

void styleAxis(QAbstractAxis& axis, const QColor& text, const QColor& grid)
{
    axis.setLabelsBrush(text);
    axis.setTitleBrush(text);
    axis.setLinePenColor(grid);
    axis.setGridLineColor(grid);
    axis.setMinorGridLineColor(grid);
}

} // namespace

namespace HistoryChart {

QString alarmSeriesName()
{
    return QStringLiteral("Alarm temperature");
}

QColor unitColor(int n, const QColor& background)
{
    // Distinct hues, none of them red (red is the alarm's).
    static const QRgb light[] = {0x1F77B4, 0x2CA02C, 0x9467BD, 0xE08000,
                                 0x17A0B0, 0x8C564B, 0xC2409C, 0x5F6B73};
    static const QRgb dark[] = {0x5DADEC, 0x6FD46F, 0xB99BE6, 0xFFB347,
                                0x4FD6E6, 0xD2A27F, 0xF28BD6, 0xB8C2C8};
    // The tables hold 8 colours, so they repeat: the ninth unit (n = 8) gets the first unit's
    // colour.
    const int i = n % int(std::size(light));
    return QColor(isDark(background) ? dark[i] : light[i]);
}

void show(QChart& chart, const HistorySnapshot& snapshot, const QPalette& palette)
{
    // removeAllSeries deletes the series; removeAxis only hands the axis back to the caller, so it
    // is deleted here.
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
    const QColor background = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const QColor grid = mixed(background, text, 0.18);
    // The theme is set before the colours below, because applying a theme sets its own colours,
    // which these calls then override.
    chart.setTheme(isDark(background) ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart.setBackgroundBrush(background);
    chart.setBackgroundPen(Qt::NoPen);
    chart.setPlotAreaBackgroundVisible(false);
    chart.legend()->setLabelColor(text);
    chart.legend()->setAlignment(Qt::AlignBottom);
    chart.setMargins(QMargins(4, 4, 4, 4));

    auto* timeAxis = new QDateTimeAxis;
    timeAxis->setFormat(timeFormat(snapshot.range));
    timeAxis->setTickCount(tickCount(snapshot.range));
    // fromMSecsSinceEpoch gives local times, so the UTC span is labelled in the local time zone.
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(snapshot.span.fromMs),
                       QDateTime::fromMSecsSinceEpoch(snapshot.span.toMs));
    styleAxis(*timeAxis, text, grid);
    auto* valueAxis = new QValueAxis;
    valueAxis->setTitleText(QStringLiteral("°C"));
    valueAxis->setLabelFormat(QStringLiteral("%.0f"));
    styleAxis(*valueAxis, text, grid);
    chart.addAxis(timeAxis, Qt::AlignBottom);
    chart.addAxis(valueAxis, Qt::AlignLeft);

    // Low and high start as +inf and -inf; if nothing finite is plotted, low stays above high,
    // which the fallback below detects.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    const qint64 half = snapshot.bucketWidthMs / 2;
    auto atMiddle = [&](const TemperatureBucket& bucket) {
        // Each point sits in the middle of its bucket: a bucket starting at 0 with a width of 3
        // 600 000 ms is plotted at 1 800 000. It is clamped to the span's end, so the point of a
        // last, partial bucket stays inside the axis range.
        return double(std::min(bucket.startMs + half, snapshot.span.toMs));
    };
    int n = 0;
    for (const UnitSeries& unit : snapshot.units) {
        const QColor color = unitColor(n++, background);
        QList<QPointF> means, lows, highs;
        bool spread = false;
        for (const TemperatureBucket& bucket : unit.buckets) {
            // Only finite values reach the series and the axes: one infinite value would
            // stretch the value axis past anything the chart can draw.
            if (bucket.count == 0 || !std::isfinite(bucket.mean) || !std::isfinite(bucket.min) ||
                !std::isfinite(bucket.max))
                continue;
            const double x = atMiddle(bucket);
            means.append({x, bucket.mean});
            lows.append({x, bucket.min});
            highs.append({x, bucket.max});
            // A band only appears when some bucket's min and max differ; otherwise it would have
            // no height.
            spread = spread || bucket.min != bucket.max;
            low = std::min(low, bucket.min);
            high = std::max(high, bucket.max);
        }
        if (spread) {
            coarseBand(lows, highs);
            auto* area = new QAreaSeries;
            // The boundary lines are children of the area, so they are deleted with it.
            auto* upper = new QLineSeries(area);
            auto* lower = new QLineSeries(area);
            upper->replace(highs);
            lower->replace(lows);
            area->setUpperSeries(upper);
            area->setLowerSeries(lower);
            area->setName(legendName(unit.unit) + QStringLiteral(" (min-max)"));
            QColor fill = color;
            fill.setAlphaF(isDark(background) ? 0.22f : 0.16f);
            area->setBrush(fill);
            area->setPen(Qt::NoPen);
            chart.addSeries(area);
            area->attachAxis(timeAxis);
            area->attachAxis(valueAxis);
            // The band's legend marker is hidden, so each unit is listed once, by its mean line.
            for (QLegendMarker* marker : chart.legend()->markers(area))
                marker->setVisible(false);
        }
        auto* line = new QLineSeries;
        line->setName(legendName(unit.unit));
        line->replace(means);
        line->setPen(QPen(color, 2));
        chart.addSeries(line);
        line->attachAxis(timeAxis);
        line->attachAxis(valueAxis);
    }

    const std::vector<AlarmLinePoint> alarm =
        HistoryView::alarmLine(snapshot.units, snapshot.bucketWidthMs, snapshot.span);
    if (!alarm.empty()) {
        QList<QPointF> points;
        points.reserve(qsizetype(alarm.size()));
        for (const AlarmLinePoint& point : alarm) {
            // A non-finite alarm temperature is skipped, like a non-finite bucket above.
            if (!std::isfinite(point.temperature))
                continue;
            points.append({double(point.timeMs), point.temperature});
            low = std::min(low, point.temperature);
            high = std::max(high, point.temperature);
        }
        auto* line = new QLineSeries;
        line->setName(alarmSeriesName());
        line->replace(points);
        line->setPen(QPen(FailureStripDelegate::failureColor(background), 2, Qt::DashLine));
        chart.addSeries(line);
        line->attachAxis(timeAxis);
        line->attachAxis(valueAxis);
    }

    // No finite value, or a range too wide to pad (a wild alarm temperature setting): the
    // usual room temperatures.
    if (low > high || !std::isfinite(high - low)) {
        low = 15;
        high = 30;
    }
    // A little room above and below, so no line runs along the plot's edge.
    const double pad = std::max(1.0, (high - low) * 0.08);
    valueAxis->setRange(std::floor(low - pad), std::ceil(high + pad));
    valueAxis->applyNiceNumbers();
}

} // namespace HistoryChart

void HistoryChartView::paintEvent(QPaintEvent* event)
{
    QChartView::paintEvent(event);
    // Emitted only after the base class has finished painting the chart.
    Q_EMIT painted();
}

#pragma once

#include "metrics/MetricsSnapshot.h"
#include "platform/ProcessStats.h"

#include <QByteArray>

/// The content type of formatMetrics()'s text, as scrapers expect it.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

/// The snapshot in the Prometheus text exposition format 0.0.4: families in a fixed order, each
/// with "# HELP" and "# TYPE", series in list order. Units carry their address as "unit", hosts
/// their name as "host", the rest of the list line as "comment" and watch_only="true" for a
/// line that starts with "!"; both carry their place in the list (from 1) as "position", so
/// duplicate lines stay apart. Values that are not known (no temperature yet, no answer) have
/// no series.
QByteArray formatMetrics(const MetricsSnapshot& snapshot);

/// The standard process_* families of "stats" in the same format (figures not known have no
/// series); the endpoint adds them, read afresh, to every scrape.
QByteArray formatProcessMetrics(const ProcessStats& stats);

/// "text" as a label value between double quotes: valid UTF-8 with backslash, double quote and
/// line feed escaped as the format requires.
QByteArray metricsLabelValue(const QString& text);

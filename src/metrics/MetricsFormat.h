#pragma once

#include "metrics/MetricsSnapshot.h"

#include <QByteArray>

/// The content type of formatMetrics()'s text, as scrapers expect it.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

/// The snapshot in the Prometheus text exposition format 0.0.4: families in a fixed order, each
/// with "# HELP" and "# TYPE", series in list order. Units and hosts carry their text as a label
/// and their place in the list (from 1) as "position", so duplicate lines stay apart. Values
/// that are not known (no temperature yet, no answer) have no series.
QByteArray formatMetrics(const MetricsSnapshot& snapshot);

/// "text" as a label value between double quotes: valid UTF-8 with backslash, double quote and
/// line feed escaped as the format requires.
QByteArray metricsLabelValue(const QString& text);

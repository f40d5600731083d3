/*
 * Parses the plugin range notation and tests values against it. parse strips an optional "@",
 * splits the rest at the first colon and reads each side with bound; alerts checks inclusive
 * containment and inverts the result unless "@" was given.
 */
#include "daemon/ThresholdRange.h"

#include <cmath>

namespace {

// A bound as the plugins write it: a decimal number with "." (C locale), finite.
std::optional<double> bound(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ThresholdRange> ThresholdRange::parse(const QString& text)
{
    ThresholdRange range;
    range.m_text = text;
    QString rest = text;
    if (rest.startsWith(QLatin1Char('@'))) {
        range.m_inside = true;
        rest = rest.mid(1);
    }
    if (rest.isEmpty())
        return std::nullopt;
    // "10" has no colon, so start is empty (0) and end is "10"; "~:10" gives no start and an end
    // of 10.
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    const QString startText = colon < 0 ? QString() : rest.left(colon);
    const QString endText = colon < 0 ? rest : rest.mid(colon + 1);
    if (startText == QLatin1String("~")) {
        range.m_start = std::nullopt;
    } else if (startText.isEmpty()) {
        range.m_start = 0.0;
    } else {
        range.m_start = bound(startText);
        if (!range.m_start)
            return std::nullopt;
    }
    if (endText.isEmpty()) {
        // "N:" has no upper bound; a bare "" or "@" was refused above, and ":" alone is no range.
        if (colon < 0 || startText.isEmpty())
            return std::nullopt;
        range.m_end = std::nullopt;
    } else {
        range.m_end = bound(endText);
        if (!range.m_end)
            return std::nullopt;
    }
    // "20:10" is refused.
    if (range.m_start && range.m_end && *range.m_start > *range.m_end)
        return std::nullopt;
    return range;
}

bool ThresholdRange::alerts(double value) const
{
    // "10:20" with 25: inside is false, so it alerts; "@10:20" with 15: inside is true, so it
    // alerts.
    const bool inside = (!m_start || value >= *m_start) && (!m_end || value <= *m_end);
    return m_inside ? inside : !inside;
}

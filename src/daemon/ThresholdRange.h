#pragma once

#include <QString>

#include <optional>

/// A threshold in the range notation of monitoring plugins: "[@]start:end", where "start:" may
/// be left out for 0, an empty end means no upper bound and "~" as start means no lower bound.
/// A value outside start..end (both included) alerts; with "@", a value inside it does.
/// "10" alerts below 0 or above 10, "10:" below 10, "~:10" above 10, "10:20" outside 10..20,
/// "@10:20" from 10 to 20.
class ThresholdRange
{
public:
    /// The range "text" stands for; none when it is not one (or its start lies above its end).
    static std::optional<ThresholdRange> parse(const QString& text);

    /// Whether "value" raises this threshold's state.
    bool alerts(double value) const;
    /// The text it was read from, as performance data repeats it.
    const QString& text() const { return m_text; }

private:
    QString m_text;
    std::optional<double> m_start; ///< none: no lower bound
    std::optional<double> m_end;   ///< none: no upper bound
    bool m_inside = false;         ///< "@": alert inside the range
};

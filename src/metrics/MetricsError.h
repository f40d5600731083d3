#pragma once

#include "base/Error.h"

/// The metrics endpoint cannot be served. The message is the whole console line, starting
/// with "Metrics not served: ", for one red line.
class MetricsError : public Error
{
public:
    /// "reason" is what went wrong; the message puts the line's beginning before it.
    explicit MetricsError(const QString& reason);
};

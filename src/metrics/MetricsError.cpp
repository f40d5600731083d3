/*
 * Puts the fixed console-line start before the given reason.
 */
#include "metrics/MetricsError.h"

MetricsError::MetricsError(const QString& reason)
    : Error(QStringLiteral("Metrics not served: ") + reason)
{
}

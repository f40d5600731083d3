#pragma once

#include "base/Error.h"

/// A history query that failed (a damaged or foreign file, an export that cannot be written).
class HistoryError : public Error
{
public:
    using Error::Error;
};

/// A query given up because its cancel flag was raised.
class HistoryCancelled : public HistoryError
{
public:
    using HistoryError::HistoryError;
};

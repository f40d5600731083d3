#pragma once

#include "base/Error.h"

// Raised when a web request fails; the message says what failed ("timed out", "connection
// refused", "HTTP 500", "response too large", "invalid time-out setting", ...).
class WebRequestError : public Error
{
public:
    using Error::Error;
};

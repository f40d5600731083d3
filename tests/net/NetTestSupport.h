#pragma once

#include "net/WebRequestError.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>
#include <QString>

#include <gmock/gmock.h>

#include <chrono>
#include <functional>

// The outcome of a request that is expected to fail: its message and how long it took.
struct RequestFailure
{
    bool failed = false;
    QString message;
    std::chrono::milliseconds elapsed{0};
};

// Runs the request and reports whether it failed with WebRequestError, why, and when.
inline RequestFailure failureOf(const std::function<void()>& request)
{
    QElapsedTimer clock;
    clock.start();
    RequestFailure result;
    try {
        request();
    } catch (const WebRequestError& error) {
        result.failed = true;
        result.message = error.message();
    }
    result.elapsed = std::chrono::milliseconds(clock.elapsed());
    return result;
}

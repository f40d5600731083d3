#pragma once

#include <QString>

#include <functional>

/// Runs checks whose point is a permission that the superuser does not obey (a read-only
/// folder, an unreadable file). Not root: "body" runs here. Root (as CI runs): "body" runs
/// in a forked child process as the user "nobody", which first gets "folder" (and everything
/// in it) handed over; GoogleTest failures in the child are printed there and fail the test
/// here. Skips the test when there is no user "nobody" to drop to.
void RunUnprivileged(const QString& folder, const std::function<void()>& body);

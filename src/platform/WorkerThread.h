#pragma once

#include <functional>
#include <memory>

/// Runs one body on a thread of its own ("one worker per run"); the worker frees itself
/// when its body returns. Used by the checkers.
namespace WorkerThread {

/// Starts "body" on a new thread; returns at once. A CheckCancelled thrown by the body
/// ends it quietly.
void Start(std::function<void()> body);

/// How many workers are still running.
int Running();

/// Waits up to "ms" milliseconds for every worker to end; true when none is left.
bool WaitForAll(int ms);

} // namespace WorkerThread

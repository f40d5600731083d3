#pragma once

#include <QString>

#include <functional>

// Runs work in a forked child that first enters a network namespace of its own: only a down
// loopback interface, no route, so nothing the work does can reach any other host.
class NetworkNamespace
{
public:
    enum class Outcome
    {
        Done,
        Unavailable,
        ChildFailed
    };

    struct Result
    {
        Outcome outcome = Outcome::Unavailable;
        QString text; // what work returned (Done), or why it could not run
    };

    /// Runs work in the child and returns its text; Unavailable when no namespace can be made
    /// (it needs root).
    static Result run(const std::function<QString()>& work);
};

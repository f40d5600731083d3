#pragma once

#include <QString>

/// Moves the calling thread (and every thread and server it starts afterwards) into a network
/// namespace of its own, holding only a loopback interface. Nothing sent from there can leave
/// the machine: an address off loopback has no route and fails at once, locally. Needs root.
class PrivateNetwork
{
public:
    /// Enters the namespace once per process; later calls report the first outcome. Empty
    /// when it worked, otherwise why not.
    static QString enter();
};

#pragma once

#include "discovery/Discovery.h"
#include "discovery/IcmpClient.h"

#include <QString>

#include <atomic>
#include <memory>

class UiBridge;

/// One sweep of the subnet, on a worker thread of its own: the machine's address gives the
/// prefix (everything before its last "."), and prefix.1 to prefix.254 each get one echo
/// request, in ascending order, never two at a time, no retry. Every caption, append and the
/// restored buttons go through the user-interface thread. A stop request ends it between two
/// addresses, and cuts short the echo wait or page download in progress; a page download takes
/// no longer than the connection time-out in all, so a page sent a byte at a time cannot hold
/// the sweep.
class SubnetSweep
{
public:
    /// "stopRequested" is set when the user stops the sweep (or the owner ends for good).
    SubnetSweep(Discovery& owner, UiBridge& ui, int scanMode, Discovery::AddressSource localAddress,
                QString dataFolder, std::shared_ptr<const std::atomic<bool>> stopRequested);

    /// The thread body: the whole sweep, or the part before a stop request, then both buttons
    /// restored. Returns early, touching nothing, when the owner ends for good.
    void run();

    /// The progress caption before the echo request to prefix.n.
    static QString progressCaption(int n);
    /// The subnet prefix of an address text: everything before its last "." (empty without one).
    static QString subnetPrefix(const QString& address);

private:
    /// Returns whether the sweep was stopped before its last address.
    bool sweep();
    void onEchoReply(const EchoReply& reply);
    void examineUnitPage();
    void notePageFile(const QString& failure);

    Discovery& m_owner;
    UiBridge& m_ui;
    const int m_scanMode;
    Discovery::AddressSource m_localAddress;
    const QString m_pageFile;
    const std::shared_ptr<const std::atomic<bool>> m_stopRequested;
    /// The address being pinged; written before each request, read by the reply handler.
    QString m_scanAddress;
    IcmpClient m_icmpClient;
};

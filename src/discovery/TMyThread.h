#pragma once

#include "discovery/Discovery.h"
#include "discovery/IcmpClient.h"

#include <QString>

class UiBridge;

/// One sweep of the subnet, on a worker thread of its own: the machine's address gives the
/// prefix (everything before its last "."), and prefix.1 to prefix.254 each get one echo
/// request, in ascending order, never two at a time, no retry. Every caption, append and the
/// restored buttons go through the user-interface thread.
class TMyThread
{
public:
    TMyThread(Discovery& owner, UiBridge& ui, int scanMode, Discovery::AddressSource localAddress,
              QString dataFolder);

    /// The thread body: the whole sweep, then both buttons restored. Returns early, touching
    /// nothing, when the owner stops it.
    void Execute();

    /// The progress caption before the echo request to prefix.n.
    static QString progressCaption(int n);
    /// The subnet prefix of an address text: everything before its last "." (empty without one).
    static QString subnetPrefix(const QString& address);

private:
    void sweep();
    void IdIcmpClient1Reply(const EchoReply& reply);
    void examineUnitPage();
    void notePageFile(const QString& failure);

    Discovery& m_owner;
    UiBridge& m_ui;
    const int m_scanMode;
    Discovery::AddressSource m_localAddress;
    const QString m_pageFile;
    /// The address being pinged; written before each request, read by the reply handler.
    QString ScanAddress;
    IcmpClient IdIcmpClient1;
};

#pragma once

#include "discovery/Discovery.h"
#include "platform/Icmp.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class PageFetcher;
class UiBridge;

/// One sweep of the subnet, on a worker thread of its own: the machine's address gives the
/// prefix (everything before its last "."), and prefix.1 to prefix.254 each get one echo
/// request, no retry, sent in ascending order on one socket at the network's pace (the owner's
/// pacing: a bounded number waiting at once, a least time between sends). The answers come in
/// any order; what is found is appended in address order, as far as the addresses before it
/// are done, and the progress caption counts the addresses done. In an air-conditioner sweep
/// the root pages of the answering addresses download meanwhile, PageDownloads at a time, each
/// within the connection time-out in all; the page file is written in address order. Every
/// caption, append and the restored buttons go through the user-interface thread. A stop
/// request ends it within a moment and appends what was found so far; the program closing
/// leaves that to the owner.
class SubnetSweep
{
public:
    /// The addresses of a sweep: prefix.1 to prefix.254.
    static constexpr int AddressCount = 254;
    /// The most root pages downloading at once.
    static constexpr int PageDownloads = 4;

    /// "stopRequested" is set when the user stops the sweep (or the owner ends for good).
    SubnetSweep(Discovery& owner, UiBridge& ui, int scanMode, const EchoPacing& pacing,
                Discovery::AddressSource localAddress, QString dataFolder,
                std::shared_ptr<const std::atomic<bool>> stopRequested);
    ~SubnetSweep();

    /// The thread body: the whole sweep, or the part before a stop request, then both buttons
    /// restored. When the owner ends for good it returns early, touching nothing, and leaves
    /// what it found but did not append to the owner.
    void run();

    /// The progress caption once n addresses are done.
    static QString progressCaption(int n);
    /// The subnet prefix of an address text: everything before its last "." (empty without one).
    static QString subnetPrefix(const QString& address);

private:
    // What is known of one address of the sweep.
    struct Address
    {
        bool done = false;  // its outcome is known
        bool found = false; // it goes into the list
        bool downloaded = false;
        QByteArray page; // the downloaded root page, until it is written to the page file
    };

    /// Returns whether the sweep was stopped before its last address.
    bool sweep();
    void onEchoOutcome(qsizetype index, const EchoReply& reply);
    void takePages();
    void handOver();
    void appendRemainingFound();
    QStringList foundNotAppended() const;
    QString addressText(qsizetype index) const;
    void notePageFile(const QString& failure);

    Discovery& m_owner;
    UiBridge& m_ui;
    const int m_scanMode;
    const EchoPacing m_pacing;
    Discovery::AddressSource m_localAddress;
    const QString m_pageFile;
    const std::shared_ptr<const std::atomic<bool>> m_stopRequested;
    QString m_prefix;
    std::vector<Address> m_addresses;
    int m_done = 0;      // addresses whose outcome is known
    int m_captioned = 0; // progress captions shown
    // The addresses before this one are written to the page file (air-conditioner sweep).
    qsizetype m_pagesWritten = 0;
    // The addresses before this one went to the list (when found); set on the user-interface
    // thread as it appends, so that a call cut short by the program's end tells true.
    std::atomic<qsizetype> m_appended{0};
    std::unique_ptr<PageFetcher> m_pages;
};

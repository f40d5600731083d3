#pragma once

#include "net/PageFileWarning.h"
#include "platform/Icmp.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class MonitorSettings;
class UiBridge;
class WorkerThreads;

/// Local device discovery: the two "Discover Local Devices" buttons. Either one sweeps the
/// machine's IPv4 subnet (prefix.1 to prefix.254) with one echo request per address on a worker
/// of its own and appends what answers to the list beside it: every answering address to the
/// ping host list (scan mode 2), or only those whose root page shows an air-conditioner unit to
/// the air-conditioner IP list (scan mode 1). The appends are stored a few times a second at
/// most while a sweep runs (SaveDelayMs after the first unsaved one), and once more when it
/// ends, is stopped, or the program closes during it. Nothing goes to the console or the log, and
/// nothing is shown but the buttons' captions, except that a sweep the user stops says so
/// (sweepStopped). The button that started a sweep stays enabled while it runs: pressed again it
/// stops the sweep, which keeps what it found.
///
/// Holds what the two buttons show; the window binds its buttons to it. Lives on the
/// user-interface thread; every change a sweep makes to the captions, the buttons and the
/// lists takes effect there, in the order the sweep makes it.
class Discovery : public QObject
{
    Q_OBJECT

public:
    /// Where a sweep takes the machine's address from.
    using AddressSource = std::function<QString()>;

    /// The buttons' caption while no sweep runs.
    static const QString idleCaption;

    /// Sweeps the subnet of localIPv4Address(); "dataFolder" (ending with "/") holds the page file.
    Discovery(MonitorSettings& settings, QString dataFolder, QObject* parent = nullptr);
    /// Sweeps the subnet of the address that "localAddress" gives (called on the worker).
    Discovery(MonitorSettings& settings, QString dataFolder, AddressSource localAddress,
              QObject* parent = nullptr);
    /// Ends a running sweep within a moment, waits for it and stores what it found.
    ~Discovery() override;

    /// How long an appended address may wait to be stored while a sweep runs.
    static constexpr int SaveDelayMs = 300;
    /// How a sweep sends its echo requests: one each half millisecond (2,000 small packets a
    /// second, nothing to a LAN), at most 128 waiting for their answer at once.
    static constexpr EchoPacing SweepPacing{128, std::chrono::microseconds(500)};

    /// Sets how the sweeps that start from now on send their echo requests (SweepPacing
    /// unless set). EchoPacing{1, 0} sends them one at a time, each after the last one's
    /// outcome: a quiet subnet then takes 25 seconds, as long as a test needs to stop a sweep
    /// midway.
    void setPacing(const EchoPacing& pacing) { m_pacing = pacing; }

    /// 1 after a sweep of the air-conditioner list started, 2 after one of the ping host list,
    /// 0 before any.
    int scanMode() const { return m_scanMode; }
    /// discoverUnitsButton: sweeps into the air-conditioner IP list; while its own sweep runs,
    /// stops it. Does nothing while the other button's sweep runs.
    void sweepIntoUnitList();
    /// discoverHostsButton: sweeps into the ping host list; while its own sweep runs, stops it.
    /// Does nothing while the other button's sweep runs.
    void sweepIntoHostList();

    /// Stops the running sweep at the user's request (the driving button pressed again, or
    /// Escape): it ends within a moment, keeps what it appended so far, says sweepStopped()
    /// and restores the buttons as after any sweep. Does nothing when no sweep runs.
    void stopSweep();

    /// Whether a sweep runs (only the button that started it is enabled then).
    bool sweeping() const { return m_sweeping; }
    /// The caption of the button of "scanMode" (1: discoverUnitsButton, 2: discoverHostsButton).
    QString caption(int scanMode) const;

    /// Ends a running sweep within a moment and waits for it, for good: no sweep starts
    /// afterwards and the buttons stay as they are, and what it found but did not store yet
    /// stays unstored. For a program that is about to end and must not have its settings
    /// written any more.
    void stop();

Q_SIGNALS:
    /// The caption of the button of "scanMode" was set (also to the text it had).
    void captionChanged(int scanMode, const QString& caption);
    /// Both buttons became enabled (no sweep runs), or a sweep started: then only the button
    /// of scanMode() stays enabled, to stop it, and the other one is disabled.
    void buttonsEnabledChanged(bool enabled);
    /// The running sweep was stopped by the user and is ending now; told just before the
    /// buttons come back.
    void sweepStopped();
    /// Appended addresses could not be stored in the settings file (they stay in the list);
    /// told once a sweep.
    void writeFailed(const QString& message);
    /// The page file of an air-conditioner sweep could not be written ("Page file not written:
    /// " and why); the pages are read from the downloads all the same. Told once, then not
    /// again, in this sweep or later ones, until a write succeeds.
    void pageFileFailed(const QString& message);

private:
    friend class SubnetSweep;

    void startSweep(int scanMode);
    void endWorkers();
    void saveFound();
    // Called by a sweep the program's end cut short (on its worker): "addresses" were found
    // and not appended yet; the destructor appends and stores them.
    void keepFound(int scanMode, const QStringList& addresses);
    // The steps a sweep takes on the user-interface thread.
    void showCaption(int scanMode, const QString& caption);
    void endSweep(bool stopped);
    void appendFound(int scanMode, const QStringList& addresses);
    QString connectionTimeout() const;

    MonitorSettings& m_settings;
    QString m_dataFolder;
    AddressSource m_localAddress;
    EchoPacing m_pacing = SweepPacing;
    int m_scanMode = 0;
    bool m_sweeping = false;
    bool m_writeFailureReported = false;
    // The running sweep's stop request; a fresh one for every sweep.
    std::shared_ptr<std::atomic<bool>> m_sweepStop;
    // Used by the sweeps' workers; outlives them, as an episode spans sweeps.
    PageFileWarning m_pageFileWarning;
    std::array<QString, 2> m_captions;
    // Stores the appends a moment after the first unsaved one.
    QTimer m_saveTimer;
    std::mutex m_keptMutex;
    int m_keptScanMode = 0;
    QStringList m_kept; // guarded by m_keptMutex
    std::unique_ptr<UiBridge> m_ui;
    std::unique_ptr<WorkerThreads> m_workers;
};

#include "discovery/SubnetSweep.h"

#include "base/StopFlag.h"
#include "base/UiBridge.h"
#include "discovery/PageFetcher.h"
#include "monitor/UnitPage.h"
#include "net/PageFileWarning.h"
#include "net/WebRequests.h"

#include <utility>

namespace {

// What an air-conditioner unit's root page carries on its fifth line, exactly.
const QString UnitPageMark = QStringLiteral("<Label>Unit Status</Label>");

// The echo wait of every request.
constexpr int ReceiveTimeoutMs = 100;

// How often the wait for the last pages looks at the stop request.
constexpr std::chrono::milliseconds StopCheckInterval{50};

bool isUnitPage(const QByteArray& page)
{
    const QStringList lines = UnitPage::splitLines(page);
    return lines.size() > 4 && lines.at(4) == UnitPageMark;
}

} // namespace

SubnetSweep::SubnetSweep(Discovery& owner, UiBridge& ui, int scanMode, const EchoPacing& pacing,
                         Discovery::AddressSource localAddress, QString dataFolder,
                         std::shared_ptr<const std::atomic<bool>> stopRequested)
    : m_owner(owner), m_ui(ui), m_scanMode(scanMode), m_pacing(pacing),
      m_localAddress(std::move(localAddress)),
      m_pageFile(dataFolder + QStringLiteral("tempscan.txt")),
      m_stopRequested(std::move(stopRequested)), m_addresses(AddressCount)
{
}

SubnetSweep::~SubnetSweep() = default;

QString SubnetSweep::progressCaption(int n)
{
    return QStringLiteral("Scanning (%1%)").arg(n * 100 / AddressCount);
}

QString SubnetSweep::subnetPrefix(const QString& address)
{
    return address.left(std::max<qsizetype>(address.lastIndexOf(QLatin1Char('.')), 0));
}

QString SubnetSweep::addressText(qsizetype index) const
{
    return m_prefix + QLatin1Char('.') + QString::number(index + 1);
}

void SubnetSweep::run()
{
    // The waits below (echo, page download) end early on this sweep's stop request.
    const StopFlag::Scope stopScope(m_stopRequested);
    bool stopped = false;
    try {
        stopped = sweep();
    } catch (const CheckCancelled&) {
        // The program is ending: the window is not touched again, and the owner stores what
        // was found but not appended yet.
        m_pages.reset();
        m_owner.keepFound(m_scanMode, foundNotAppended());
        return;
    } catch (const std::exception&) {
        // An unexpected failure ends the sweep early; the buttons must come back all the same.
    }
    m_pages.reset();
    try {
        if (stopped)
            appendRemainingFound();
        m_ui.call([this, stopped] { m_owner.endSweep(stopped); });
    } catch (const CheckCancelled&) {
        m_owner.keepFound(m_scanMode, foundNotAppended());
    }
}

bool SubnetSweep::sweep()
{
    const QString address = m_localAddress();
    // No address at all: nothing to sweep.
    if (address.isEmpty())
        return false;
    m_prefix = subnetPrefix(address);
    if (m_scanMode == 1)
        m_pages = std::make_unique<PageFetcher>(PageDownloads, UnitPage::MaxPageBytes);
    QStringList targets;
    for (qsizetype i = 0; i < AddressCount; ++i)
        targets << addressText(i);
    EchoSession session;
    session.echoEach(
        targets, ReceiveTimeoutMs, m_pacing,
        [this](qsizetype index, const EchoReply& reply) { onEchoOutcome(index, reply); },
        QByteArrayLiteral("hello"));
    // The pages of the last answers may still be on their way.
    while (m_pages && m_pages->outstanding() > 0 && !m_stopRequested->load()) {
        m_ui.throwIfCancelled();
        m_pages->waitForFinished(StopCheckInterval);
        takePages();
        handOver();
    }
    m_ui.throwIfCancelled();
    return m_stopRequested->load();
}

void SubnetSweep::onEchoOutcome(qsizetype index, const EchoReply& reply)
{
    // After a stop request the rest end as cancelled: they are not done, they were not tried.
    if (m_stopRequested->load())
        return;
    m_ui.throwIfCancelled();
    Address& address = m_addresses[size_t(index)];
    const bool answered = reply.statusText() == QStringLiteral("Echo");
    if (answered && m_scanMode == 1) {
        // Read at the moment of use, as the check cycle does.
        const QString timeout = m_ui.call([this] { return m_owner.connectionTimeout(); });
        m_pages->fetch(index, QStringLiteral("http://") + addressText(index) + QLatin1Char('/'),
                       timeout);
    } else {
        address.found = answered;
        address.done = true;
        ++m_done;
    }
    if (m_pages)
        takePages();
    handOver();
}

void SubnetSweep::takePages()
{
    for (PageFetcher::Page& page : m_pages->takeFinished()) {
        Address& address = m_addresses[size_t(page.index)];
        address.downloaded = page.body.has_value();
        if (page.body) {
            address.found = isUnitPage(*page.body);
            address.page = std::move(*page.body);
        }
        address.done = true;
        ++m_done;
    }
}

// Appends what the addresses done in a row from the first allow, and shows the progress
// caption of each address done since the last time, in one call to the user-interface thread.
void SubnetSweep::handOver()
{
    const qsizetype from = m_appended.load();
    qsizetype to = from;
    QStringList found;
    while (to < AddressCount && m_addresses[size_t(to)].done) {
        if (m_addresses[size_t(to)].found)
            found << addressText(to);
        ++to;
    }
    // Every download overwrites the page file, in address order as a one-at-a-time sweep did.
    for (; m_pagesWritten < to; ++m_pagesWritten) {
        Address& address = m_addresses[size_t(m_pagesWritten)];
        if (address.downloaded)
            notePageFile(writePageFile(m_pageFile, std::exchange(address.page, QByteArray())));
    }
    const int firstCaption = m_captioned + 1;
    const int lastCaption = m_done;
    if (found.isEmpty() && to == from && firstCaption > lastCaption)
        return;
    m_captioned = lastCaption;
    m_ui.call([&] {
        if (!found.isEmpty())
            m_owner.appendFound(m_scanMode, found);
        m_appended.store(to);
        for (int n = firstCaption; n <= lastCaption; ++n)
            m_owner.showCaption(m_scanMode, progressCaption(n));
    });
}

// What was found and not appended yet, in address order, whatever is not done between.
QStringList SubnetSweep::foundNotAppended() const
{
    QStringList found;
    for (qsizetype i = m_appended.load(); i < qsizetype(m_addresses.size()); ++i)
        if (m_addresses[size_t(i)].done && m_addresses[size_t(i)].found)
            found << addressText(i);
    return found;
}

// A stopped sweep keeps everything it found, also past an address that was still open.
void SubnetSweep::appendRemainingFound()
{
    const QStringList found = foundNotAppended();
    if (found.isEmpty())
        return;
    m_ui.call([&] {
        m_owner.appendFound(m_scanMode, found);
        m_appended.store(AddressCount);
    });
}

// Told once when the page file starts failing, then not until a write succeeds again.
void SubnetSweep::notePageFile(const QString& failure)
{
    if (m_owner.m_pageFileWarning.noteWrite(failure))
        m_ui.call([this, message = PageFileWarning::message(failure)] {
            Q_EMIT m_owner.pageFileFailed(message);
        });
}

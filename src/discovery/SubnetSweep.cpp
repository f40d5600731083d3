#include "discovery/SubnetSweep.h"

#include "base/StopFlag.h"
#include "base/UiBridge.h"
#include "monitor/UnitPage.h"
#include "net/PageFileWarning.h"
#include "net/WebRequests.h"

namespace {

// What an air-conditioner unit's root page carries on its fifth line, exactly.
const QString UnitPageMark = QStringLiteral("<Label>Unit Status</Label>");

} // namespace

SubnetSweep::SubnetSweep(Discovery& owner, UiBridge& ui, int scanMode,
                         Discovery::AddressSource localAddress, QString dataFolder,
                         std::shared_ptr<const std::atomic<bool>> stopRequested)
    : m_owner(owner), m_ui(ui), m_scanMode(scanMode), m_localAddress(std::move(localAddress)),
      m_pageFile(dataFolder + QStringLiteral("tempscan.txt")),
      m_stopRequested(std::move(stopRequested))
{
    m_icmpClient.receiveTimeout = 100;
    m_icmpClient.onReply = [this](const EchoReply& reply) { onEchoReply(reply); };
}

QString SubnetSweep::progressCaption(int n)
{
    return QStringLiteral("Scanning (%1%)").arg(n * 100 / 254);
}

QString SubnetSweep::subnetPrefix(const QString& address)
{
    return address.left(std::max<qsizetype>(address.lastIndexOf(QLatin1Char('.')), 0));
}

void SubnetSweep::run()
{
    // The waits below (echo, page download) end early on this sweep's stop request.
    const StopFlag::Scope stopScope(m_stopRequested);
    bool stopped = false;
    try {
        stopped = sweep();
    } catch (const CheckCancelled&) {
        return; // the program is ending: the window is not touched again
    } catch (const std::exception&) {
        // An unexpected failure ends the sweep early; the buttons must come back all the same.
    }
    try {
        m_ui.call([this, stopped] { m_owner.endSweep(stopped); });
    } catch (const CheckCancelled&) {
    }
}

bool SubnetSweep::sweep()
{
    const QString address = m_localAddress();
    // No address at all: nothing to sweep.
    if (address.isEmpty())
        return false;
    const QString prefix = subnetPrefix(address);
    for (int n = 1; n <= 254; ++n) {
        if (m_stopRequested->load())
            return true;
        m_ui.call(
            [this, caption = progressCaption(n)] { m_owner.showCaption(m_scanMode, caption); });
        m_scanAddress = prefix + QLatin1Char('.') + QString::number(n);
        m_icmpClient.host = m_scanAddress;
        try {
            m_icmpClient.ping(QByteArrayLiteral("hello"));
        } catch (const CheckCancelled&) {
            throw;
        } catch (const std::exception&) {
            // A request that could not be sent, or a failing reply handler: next address.
        }
        m_ui.throwIfCancelled();
    }
    return false;
}

void SubnetSweep::onEchoReply(const EchoReply& reply)
{
    if (reply.statusText() != QStringLiteral("Echo"))
        return;
    if (m_scanMode == 2)
        m_ui.call([this] { m_owner.appendFound(2, m_scanAddress); });
    else
        examineUnitPage();
}

void SubnetSweep::examineUnitPage()
{
    const QString timeout = m_ui.call([this] { return m_owner.connectionTimeout(); });
    // The page as downloaded; a failed download throws and adds nothing. The page is read from
    // the downloaded bytes, so a page file that cannot be written loses no unit.
    const DownloadedPage page =
        getInetFileBodyWithinTimeout(QStringLiteral("http://") + m_scanAddress + QLatin1Char('/'),
                                     m_pageFile, timeout, UnitPage::MaxPageBytes);
    notePageFile(page.fileFailure);
    const QStringList lines = UnitPage::splitLines(page.body);
    if (lines.size() > 4 && lines.at(4) == UnitPageMark)
        m_ui.call([this] { m_owner.appendFound(1, m_scanAddress); });
}

// Told once when the page file starts failing, then not until a write succeeds again.
void SubnetSweep::notePageFile(const QString& failure)
{
    if (m_owner.m_pageFileWarning.noteWrite(failure))
        m_ui.call([this, message = PageFileWarning::message(failure)] {
            Q_EMIT m_owner.pageFileFailed(message);
        });
}

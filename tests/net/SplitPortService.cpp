/*
 * Sets up the service in steps, and the first step that fails records its reason in m_failure and
 * leaves every later member empty, so callers check failure() first. The namespace is entered
 * before either server is made, so both bind their ports inside it. The destructor undoes the
 * steps in reverse.
 */
#include "net/SplitPortService.h"

#include <unistd.h>

#include <exception>

using namespace Qt::Literals::StringLiterals;

SplitPortService::SplitPortService(SecurePort secure, const LoopbackHttpServer::Handler& handler)
    : m_lab(u"split"_s, NetnsLab::Empty{})
{
    if (::geteuid() != 0) {
        m_failure = u"network namespaces need root"_s;
        return;
    }
    if (!m_lab.addHost(u"service"_s)) {
        m_failure = m_lab.failure();
        return;
    }
    m_inside.emplace(m_lab, u"service"_s);
    if (!m_inside->entered()) {
        m_failure = u"cannot enter the service's namespace"_s;
        return;
    }
    try {
        // With SecurePort::Refused, m_secure stays empty, so nothing is bound to port 443 and
        // connections there are refused.
        if (secure == SecurePort::UntrustedCertificate)
            m_secure.emplace(handler, LoopbackHttpServer::Scheme::Https, "127.0.0.1", 443);
        m_plain.emplace(handler, LoopbackHttpServer::Scheme::Http, "127.0.0.1", 80);
    } catch (const std::exception& error) {
        m_failure = QString::fromUtf8(error.what());
    }
}

// The servers stop while the thread is still inside their namespace.
SplitPortService::~SplitPortService()
{
    m_plain.reset();
    m_secure.reset();
    m_inside.reset();
}

std::vector<LoopbackHttpServer::Request> SplitPortService::plainRequests() const
{
    return m_plain ? m_plain->requests() : std::vector<LoopbackHttpServer::Request>();
}

std::vector<LoopbackHttpServer::Request> SplitPortService::secureRequests() const
{
    return m_secure ? m_secure->requests() : std::vector<LoopbackHttpServer::Request>();
}

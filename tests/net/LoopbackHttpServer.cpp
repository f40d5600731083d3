#include "LoopbackHttpServer.h"

#include <QDeadlineTimer>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// libcurl honours proxy variables; a test run must never send its requests anywhere but to its
// own loopback servers.
const bool proxiesCleared = [] {
    // Removing these keeps libcurl from routing any test request through a proxy.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    // A no_proxy value of "*" makes libcurl bypass proxies for every host, even if some proxy
    // variable is still set.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
    return true;
}();

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : m_server(std::make_unique<httplib::Server>())
{
    start(std::move(handler));
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const std::string& certFile,
                                       const std::string& keyFile)
    : m_server(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), m_tls(true)
{
    // is_valid is false when the PEM files cannot be loaded, so the constructor throws before
    // binding anything.
    if (!m_server->is_valid())
        throw std::runtime_error("cannot load the test certificate " + certFile);
    start(std::move(handler));
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackHttpServer::start(Handler handler)
{
    (void)proxiesCleared;
    // The request is logged under the lock and the handler runs after the lock is released, so a
    // slow handler never blocks requests(). Requests are logged in the order their threads take
    // the lock.
    const auto record = [this, handler](const httplib::Request& request,
                                        httplib::Response& response) {
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(
                {request.method, request.target, request.body, request.headers, request.params});
        }
        handler(request, response);
    };
    // The ".*" pattern matches every path, so every GET and POST target reaches the one wrapper.
    // No other methods are registered.
    m_server->Get(".*", record);
    m_server->Post(".*", record);
    // Returns the port the system chose, or a value of zero or below when binding failed.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    // The thread captures this, so the destructor must stop and join it before any member is
    // destroyed.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works once the accept loop runs.
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    // Polls every millisecond for up to 10 s. If the deadline passes first, the constructor
    // returns anyway.
    while (!m_server->is_running() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QString LoopbackHttpServer::hostAndPort() const
{
    return u"127.0.0.1:%1"_s.arg(m_port);
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return (m_tls ? u"https://"_s : u"http://"_s) + hostAndPort() + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can read it while the server keeps appending.
    return m_requests;
}

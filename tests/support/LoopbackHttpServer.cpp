/*
 * Builds a cpp-httplib server, plain or TLS with the test certificate, and binds it. It runs the
 * accept loop on its own thread and waits until that loop is running. Every GET and POST goes
 * through one recording lambda, which stores the request under the mutex and then passes it to
 * answer(). answer() uses a fixed answer set for the path if there is one, and otherwise the
 * handler. The mutex guards the answers and the recorded requests, which tests change and read
 * while server threads handle requests.
 */
#include "support/LoopbackHttpServer.h"

#include <QDeadlineTimer>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// libcurl honours proxy variables; a test run must never send its requests anywhere but to its
// own loopback servers.
const bool proxiesCleared = [] {
    // Setting no_proxy to "*" exempts every host, which also covers any proxy variable not unset
    // here.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
    // The lambda runs during static initialisation, before any test makes a request.
    return true;
}();

// The test certificate authority, and the server certificate for 127.0.0.1 that it signed.
std::string testDataFile(const char* name)
{
    return std::string(TOCSINEL_TEST_TLS_DATA) + "/" + name;
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Scheme scheme) : LoopbackHttpServer(Handler(), scheme) {}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, Scheme scheme)
    : LoopbackHttpServer(std::move(handler), scheme, "127.0.0.1", 0)
{
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, Scheme scheme, const std::string& address,
                                       int port)
    : m_handler(std::move(handler)), m_tls(scheme == Scheme::Https), m_address(address)
{
    (void)proxiesCleared;
    if (m_tls) {
        const std::string certFile = testDataFile("server-cert.pem");
        m_server = std::make_unique<httplib::SSLServer>(certFile.c_str(),
                                                        testDataFile("server-key.pem").c_str());
        // A certificate or key that cannot be loaded makes construction throw, with an error
        // naming the certificate file.
        if (!m_server->is_valid())
            throw std::runtime_error("cannot load the test certificate " + certFile);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    const auto record = [this](const httplib::Request& request, httplib::Response& response) {
        {
            const std::lock_guard lock(m_mutex);
            // The request is recorded before it is answered, so anyone reading requests() sees it
            // even while a delayed answer is still pending.
            m_requests.push_back(
                {request.method, request.target, request.body, request.headers, request.params});
        }
        answer(request, response);
    };
    m_server->Get(".*", record);
    m_server->Post(".*", record);
    // Port 0 lets httplib pick a free port. A given port that cannot be bound becomes -1, and
    // either failure throws below.
    m_port = port == 0 ? m_server->bind_to_any_port(m_address)
                       : (m_server->bind_to_port(m_address, port) ? port : -1);
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a port on " + m_address);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works once the accept loop runs.
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    // After 10 s the constructor returns even if the loop has still not started.
    while (!m_server->is_running() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // stop() ends listen_after_bind() on the server thread, which lets the join below finish.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString LoopbackHttpServer::testAuthorityFile()
{
    return QString::fromStdString(testDataFile("test-ca.pem"));
}

void LoopbackHttpServer::setAnswer(const std::string& path, const std::string& body, int status,
                                   int delayMs)
{
    const std::lock_guard lock(m_mutex);
    m_answers[path] = Answer{body, status, delayMs};
}

void LoopbackHttpServer::answer(const httplib::Request& request, httplib::Response& response)
{
    // The answer is copied out so that the lock is not held during its delay.
    std::optional<Answer> answer;
    {
        const std::lock_guard lock(m_mutex);
        // request.path is the target without its query, so an answer for "/a" also serves
        // "/a?x=1".
        const auto found = m_answers.find(request.path);
        if (found != m_answers.end())
            answer = found->second;
    }
    if (!answer) {
        // The handler runs without the lock: it may take its time, or look at the requests.
        if (m_handler)
            m_handler(request, response);
        else
            response.status = 404;
        return;
    }
    // A delay of 0 answers at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(answer->delayMs));
    response.status = answer->status;
    response.set_content(answer->body, "text/plain");
}

QString LoopbackHttpServer::hostAndPort() const
{
    return QString::fromStdString(m_address) + u":%1"_s.arg(m_port);
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return (m_tls ? u"https://"_s : u"http://"_s) + hostAndPort() + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<LoopbackHttpServer::Request>
LoopbackHttpServer::requestsTo(const std::string& target) const
{
    std::vector<Request> found;
    // Filters a copy taken under the lock, so moving requests out of it leaves the stored ones
    // untouched. Matching uses the full target, query included.
    for (Request& request : requests()) {
        if (request.target == target)
            found.push_back(std::move(request));
    }
    return found;
}

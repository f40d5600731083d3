/*
 * Serves set answers over a loopback HTTP server. setAnswer fills a table keyed by path under a
 * mutex, and the server's handler copies the matching entry out under the same mutex. It then
 * sleeps and replies after the lock is released, so a slow answer never blocks setAnswer.
 * requestsTo reads the server's own record and keeps only the requests whose target equals the
 * path exactly.
 */
#include "FakeWebPeer.h"

#include <chrono>
#include <thread>

FakeWebPeer::FakeWebPeer()
{
    m_server = std::make_unique<LoopbackHttpServer>(
        [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer;
            {
                const std::lock_guard lock(m_mutex);
                const auto found = m_answers.find(request.path);
                if (found == m_answers.end()) {
                    response.status = 404;
                    return;
                }
                // Copied out so that the delay below runs without holding the mutex.
                answer = found->second;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
            response.status = answer.status;
            response.set_content(answer.body, "text/plain");
        });
}

FakeWebPeer::~FakeWebPeer() = default;

void FakeWebPeer::setAnswer(const std::string& path, const std::string& body, int status,
                            int delayMs)
{
    const std::lock_guard lock(m_mutex);
    m_answers[path] = Answer{body, status, delayMs};
}

QString FakeWebPeer::hostAndPort() const
{
    return m_server->hostAndPort();
}

QString FakeWebPeer::url(const QString& path) const
{
    return m_server->url(path);
}

std::vector<LoopbackHttpServer::Request> FakeWebPeer::requestsTo(const std::string& path) const
{
    std::vector<LoopbackHttpServer::Request> result;
    for (const LoopbackHttpServer::Request& request : m_server->requests()) {
        if (request.target == path)
            result.push_back(request);
    }
    return result;
}

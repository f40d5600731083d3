#pragma once

#include "LoopbackHttpServer.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// A web peer on 127.0.0.1 (a free port) that answers each path with a body and status the
/// test sets, and records every request: the maker's service, the alarm script or an
/// air-conditioner unit. Paths without an answer get 404.
class FakeWebPeer
{
public:
    FakeWebPeer();
    ~FakeWebPeer();
    FakeWebPeer(const FakeWebPeer&) = delete;
    FakeWebPeer& operator=(const FakeWebPeer&) = delete;

    /// Answers requests to "path" with "body" and "status" from now on, each after "delayMs".
    void setAnswer(const std::string& path, const std::string& body, int status = 200,
                   int delayMs = 0);
    /// "127.0.0.1:" + port.
    QString hostAndPort() const;
    /// "http://" + hostAndPort() + path.
    QString url(const QString& path) const;
    /// The requests to "path" so far, in order.
    std::vector<LoopbackHttpServer::Request> requestsTo(const std::string& path) const;

private:
    struct Answer
    {
        std::string body;
        int status = 200;
        int delayMs = 0;
    };

    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    // Declared last: the server (and its thread) goes first, before the answers it reads.
    std::unique_ptr<LoopbackHttpServer> m_server;
};

#pragma once

#include <QString>

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A real HTTP (or HTTPS) server on 127.0.0.1 with a free port, answering every GET and POST
// through one handler and recording each request it handled.
class LoopbackHttpServer
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // One request as the server saw it.
    struct Request
    {
        std::string method;
        std::string target;
        std::string body;
        httplib::Headers headers;
        httplib::Params params;
    };

    /// A plain HTTP server.
    explicit LoopbackHttpServer(Handler handler);
    /// An HTTPS server with this certificate chain and key (PEM files).
    LoopbackHttpServer(Handler handler, const std::string& certFile, const std::string& keyFile);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    /// "127.0.0.1:" + port.
    QString hostAndPort() const;
    /// "http://" (or "https://") + hostAndPort() + path.
    QString url(const QString& path = QStringLiteral("/")) const;
    /// The requests handled so far, in order.
    std::vector<Request> requests() const;

private:
    void start(Handler handler);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = -1;
    bool m_tls = false;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

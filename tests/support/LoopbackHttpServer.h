#pragma once

#include <QString>

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// A real HTTP (or HTTPS) server on 127.0.0.1 with a free port, standing in for any web peer of
/// the program: the alarm script, the maker's service, an air-conditioner unit. It answers
/// every GET and POST and records each request it handled. A path with an answer set by
/// setAnswer() gets that answer; any other path goes to the handler given at construction, or
/// gets 404 when there is none.
class LoopbackHttpServer
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    enum class Scheme
    {
        Http,
        /// TLS with the test certificate for 127.0.0.1, which only testAuthorityFile() trusts.
        Https
    };

    /// One request as the server saw it.
    struct Request
    {
        std::string method;
        std::string target;
        std::string body;
        httplib::Headers headers;
        httplib::Params params;
    };

    /// A server that answers only the paths given to setAnswer().
    explicit LoopbackHttpServer(Scheme scheme = Scheme::Http);
    /// A server whose handler answers every path without an answer of its own.
    explicit LoopbackHttpServer(Handler handler, Scheme scheme = Scheme::Http);
    /// A server on "address" and "port" (0: a free one) instead: an address of a host in a
    /// network namespace of the test, which the creating thread must be inside.
    LoopbackHttpServer(Handler handler, Scheme scheme, const std::string& address, int port);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    /// The PEM file of the certificate authority that signed the HTTPS server's certificate.
    static QString testAuthorityFile();

    /// Answers requests to "path" (the target without its query) with "body" (text/plain) and
    /// "status" from now on, each after "delayMs".
    void setAnswer(const std::string& path, const std::string& body, int status = 200,
                   int delayMs = 0);

    /// The address + ":" + port ("127.0.0.1:" + port unless given).
    QString hostAndPort() const;
    /// "http://" (or "https://") + hostAndPort() + path.
    QString url(const QString& path = QStringLiteral("/")) const;
    /// The requests handled so far, in order.
    std::vector<Request> requests() const;
    /// The requests so far whose target is "target", in order.
    std::vector<Request> requestsTo(const std::string& target) const;

private:
    struct Answer
    {
        std::string body;
        int status = 200;
        int delayMs = 0;
    };

    void answer(const httplib::Request& request, httplib::Response& response);

    Handler m_handler;
    bool m_tls = false;
    std::string m_address;
    int m_port = -1;
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::vector<Request> m_requests;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};

#pragma once

#include "metrics/MetricsAddress.h"
#include "metrics/MetricsSnapshot.h"

#include <QString>

#include <memory>

/// The metrics endpoint: serves GET (and HEAD) of "/metrics" in the Prometheus text format
/// from the last published snapshot, on a thread of its own. Other paths get 404, other
/// methods on "/metrics" 405. Clients are held to bounds so none can stall the others or the
/// publisher: a request head must arrive whole within 10 s (and be at most 8 KiB), an answer
/// is written without ever blocking and must be taken within 10 s, and a request body is never
/// read: its connection is closed after the answer. At most 32 connections are open, at most 8
/// of them from one client (an IPv4 address, an IPv6 /64). A new connection is always taken:
/// it pushes out the connection that has been quiet longest (waiting for its head, or with
/// an answer the client does not read), of its own client's when that client is at its cap,
/// so clients that never read their answers cannot keep a scraper out.
class MetricsServer
{
public:
    /// Listens on "address" (port 0: a free port) and starts serving an empty snapshot.
    /// Throws MetricsError when the address cannot be listened on (in use, not this machine's).
    explicit MetricsServer(const MetricsAddress& address);
    /// Stops serving and closes every connection; returns promptly whatever the clients do.
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    /// Reads the "Metrics Address" settings text and listens there. Returns null for a blank
    /// text (the endpoint is off); throws MetricsError for a bad text or a failed listen.
    static std::unique_ptr<MetricsServer> fromSettingsText(const QString& text);

    /// Makes "snapshot" what the next scrapes show. Only swaps a pointer under a mutex that the
    /// serving thread holds just as briefly: never waits for a client.
    void publish(MetricsSnapshot snapshot);

    /// Where the endpoint listens, with the real port: "127.0.0.1:9810".
    MetricsAddress address() const;
    /// The scrape address: "http://127.0.0.1:9810/metrics".
    QString url() const;

private:
    class Loop;
    std::unique_ptr<Loop> m_loop;
};

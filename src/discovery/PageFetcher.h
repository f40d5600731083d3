#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/// The root-page downloads of an air-conditioner sweep: a few at a time, each on a thread of
/// the fetcher's own and bounded as a whole by its time-out, so that the echo requests go on
/// meanwhile and a slow page holds up no other. Pages are handed in by index and taken out in
/// whatever order they finish. Used by one thread (the sweep's).
class PageFetcher
{
public:
    /// A finished download: the body, or nothing when the download failed.
    struct Page
    {
        qsizetype index = 0;
        std::optional<QByteArray> body;
    };

    /// At most "downloads" at a time; each body may hold up to "maxBytes".
    PageFetcher(int downloads, qsizetype maxBytes);
    /// Drops the downloads not begun, cuts short those running and waits for them.
    ~PageFetcher();
    PageFetcher(const PageFetcher&) = delete;
    PageFetcher& operator=(const PageFetcher&) = delete;

    /// Downloads "url" with the time-out text "timeout" (the connection time-out setting).
    void fetch(qsizetype index, const QString& url, const QString& timeout);
    /// The pages that finished since the last call.
    std::vector<Page> takeFinished();
    /// How many pages were handed in and not taken out yet.
    qsizetype outstanding() const;
    /// Waits up to "wait" for a page to finish (returns at once when one has, or none runs).
    void waitForFinished(std::chrono::milliseconds wait);

private:
    struct Job
    {
        qsizetype index = 0;
        QString url;
        QString timeout;
    };

    void work();

    const int m_downloads;
    const qsizetype m_maxBytes;
    // Cuts the running downloads short when the fetcher goes.
    const std::shared_ptr<std::atomic<bool>> m_abandon = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::condition_variable m_pageReady;
    std::deque<Job> m_queue;
    std::vector<Page> m_finished;
    qsizetype m_outstanding = 0;
    int m_idle = 0;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

/*
 * Runs downloads on worker threads added on demand up to the bound. fetch queues a job and counts
 * it outstanding. A worker pops the job, downloads outside the lock and pushes the result to the
 * finished list. takeFinished drains that list and lowers the count. One mutex guards all shared
 * state; m_jobReady wakes the workers and m_pageReady wakes waitForFinished.
 */
#include "discovery/PageFetcher.h"

#include "base/StopFlag.h"
#include "net/WebRequests.h"

#include <algorithm>

// A bound below 1 becomes 1, so a queued job always gets a thread.
PageFetcher::PageFetcher(int downloads, qsizetype maxBytes)
    : m_downloads(std::max(downloads, 1)), m_maxBytes(maxBytes)
{
}

PageFetcher::~PageFetcher()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        m_queue.clear();
    }
    // Raised after the queue is closed, so running downloads end early and join() does not wait
    // out their time-outs.
    m_abandon->store(true);
    m_jobReady.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void PageFetcher::fetch(qsizetype index, const QString& url, const QString& timeout)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(Job{index, url, timeout});
        ++m_outstanding;
        // A thread more only while none waits for work and the bound allows it.
        if (m_idle == 0 && int(m_threads.size()) < m_downloads)
            m_threads.emplace_back([this] { work(); });
    }
    m_jobReady.notify_one();
}

std::vector<PageFetcher::Page> PageFetcher::takeFinished()
{
    const std::lock_guard lock(m_mutex);
    std::vector<Page> pages;
    pages.swap(m_finished);
    // Counted down only when taken, so outstanding() still covers finished pages not yet taken.
    m_outstanding -= qsizetype(pages.size());
    return pages;
}

qsizetype PageFetcher::outstanding() const
{
    const std::lock_guard lock(m_mutex);
    return m_outstanding;
}

void PageFetcher::waitForFinished(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    m_pageReady.wait_for(lock, wait, [this] { return !m_finished.empty() || m_outstanding == 0; });
}

void PageFetcher::work()
{
    const StopFlag::Scope stopScope(m_abandon);
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_jobReady.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        --m_idle;
        // Closing wins over queued work, so no new download starts once the destructor runs.
        if (m_closing)
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        Page page{job.index, std::nullopt};
        try {
            page.body = downloadBodyWithinTimeout(job.url, job.timeout, m_maxBytes);
        } catch (const std::exception&) {
            // No web server, an error status, a time-out, a stop: no unit here.
        }
        lock.lock();
        m_finished.push_back(std::move(page));
        m_pageReady.notify_all();
    }
}

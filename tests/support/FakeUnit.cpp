/*
 * Wraps a LoopbackHttpServer whose handler numbers each incoming request, records when it arrived,
 * tells the observer and then serves the scripted answer for that number. The mutex covers the
 * arrival times and the observer, which the test thread reads and sets while the server thread
 * handles requests. The answer list is fixed at construction and read without the lock.
 */
#include "support/FakeUnit.h"

#include "support/UnitPageText.h"

#include <thread>

using namespace Qt::Literals::StringLiterals;

FakeUnit::Answer FakeUnit::reading(const std::string& status, const std::string& temperature)
{
    return {200, UnitPageText::text(status, temperature)};
}

FakeUnit::Answer FakeUnit::firstLines(int lines)
{
    const auto all = UnitPageText::lines("<td>Unit On</td>", "  <b>23.5</b> ");
    std::string body;
    // Stops at whichever is shorter, "lines" or the page. Lines are joined with CR LF and nothing
    // follows the last, so firstLines(2) gives line one, CR LF, line two.
    for (int i = 0; i < lines && i < int(all.size()); ++i)
        body += (i > 0 ? "\r\n" : "") + all[size_t(i)];
    return {200, body};
}

FakeUnit::Answer FakeUnit::error(int status)
{
    return {status, "Internal Server Error"};
}

FakeUnit::FakeUnit(Answer always) : FakeUnit(std::vector<Answer>{std::move(always)}) {}

FakeUnit::FakeUnit(std::vector<Answer> answers)
    : m_answers(std::move(answers)),
      m_server(std::make_unique<LoopbackHttpServer>(
          [this](const httplib::Request& request, httplib::Response& response) {
              answer(request, response);
          }))
{
}

FakeUnit::~FakeUnit()
{
    // The server goes first: no handler may run on a half-destroyed unit.
    m_server.reset();
}

void FakeUnit::answer(const httplib::Request& /*request*/, httplib::Response& response)
{
    // The observer is copied under the lock and called outside it, so it can call requestCount()
    // without blocking on the same mutex.
    std::function<void(int)> observer;
    int index = 0;
    {
        const std::lock_guard lock(m_mutex);
        index = int(m_times.size());
        m_times.push_back(Clock::now());
        observer = m_observer;
    }
    if (observer)
        observer(index);
    // Requests past the end of the list reuse the last answer; with three answers, request 5 gets
    // answers[2].
    const Answer& answer = m_answers[std::min(size_t(index), m_answers.size() - 1)];
    // The delay comes after the lock is released, so a slow answer holds up neither counting nor
    // the test's reads.
    if (answer.delay.count() > 0)
        std::this_thread::sleep_for(answer.delay);
    response.status = answer.status;
    response.set_content(answer.body, "text/html");
}

QString FakeUnit::address() const
{
    return m_server->hostAndPort();
}

int FakeUnit::requestCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_times.size());
}

std::vector<FakeUnit::Clock::time_point> FakeUnit::requestTimes() const
{
    const std::lock_guard lock(m_mutex);
    return m_times;
}

void FakeUnit::setObserver(std::function<void(int)> observer)
{
    const std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

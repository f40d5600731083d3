// Saves a picture of the History window on a generated week (3 units with a daily swing,
// 8 hosts with a few outages, the alarm temperature lowered mid-week) in the classic or the
// dark theme:  historywindow_picture OUT.png classic|dark [24h|7d|30d|365d]
#include "app/Theme.h"
#include "history/HistoryStore.h"
#include "historywindow/HistoryWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MinuteMs = 60'000;
constexpr qint64 DayMs = 24 * 60 * MinuteMs;
constexpr qint64 IntervalMs = 10 * MinuteMs;

// Writes seven days of checks ending at nowMs, one every 10 minutes, so 7 × 24 × 6 = 1008 records,
// each with 3 units and 8 hosts.
void writeWeek(const QString& folder, qint64 nowMs)
{
    // The store's clock is pinned to the same nowMs that main later gives the window.
    HistoryStore store([nowMs] { return nowMs; });
    store.open(folder);
    const QStringList hosts = {u"10.0.0.1 core switch"_s,
                               u"10.0.0.2 file server"_s,
                               u"10.0.0.3 mail"_s,
                               u"10.0.0.4 backup (night jobs)"_s,
                               u"10.0.0.5 web"_s,
                               u"10.0.0.6"_s,
                               u"printer.local"_s,
                               u"10.0.0.9 a very long host line with a comment that goes on "
                               u"and on and does not fit the column at all"_s};
    const qint64 start = nowMs - 7 * DayMs;
    qint64 n = 0;
    for (qint64 t = start; t < nowMs; t += IntervalMs, ++n) {
        CheckRecord check;
        // Fractional days since the start, from 0 to under 7; a check 36 h in gives 1.5.
        const double day = double(t - start) / double(DayMs);
        for (int u = 0; u < 3; ++u) {
            UnitReading r;
            r.timeMs = t + u * 50;
            r.unit = u"192.168.20.%1"_s.arg(u + 11);
            r.alarmTemperature = day < 3.5 ? 27.0 : 26.0;
            // Unit u fails whenever n + 7u is a multiple of 97, so unit 0 fails at checks 0, 97
            // and 194, and unit 1 first at check 90.
            if ((n + u * 7) % 97 == 0) {
                r.status = r.failure = u"Connection Error"_s;
                r.attempts = 3;
            } else {
                r.status = u"Cooling"_s;
                // Base 21 plus 0.8 per unit, a daily swing of ±1.6 shifted per unit, a small ±0.3
                // jitter, and a 4-degree jump from day 5.2 to 5.5.
                r.temperature = 21.0 + u * 0.8 + 1.6 * std::sin(2 * M_PI * day + u) +
                                0.3 * std::sin(n * 0.7 + u) + (day > 5.2 && day < 5.5 ? 4.0 : 0.0);
            }
            check.units.push_back(r);
        }
        for (int h = 0; h < int(hosts.size()); ++h) {
            bool answered = true;
            // Host 3 is silent each day from 0.08 to 0.12 of the day after the start, about 1.9 h
            // to 2.9 h in.
            if (h == 3)
                answered = !(std::fmod(day, 1.0) > 0.08 && std::fmod(day, 1.0) < 0.12);
            if (h == 4)
                answered = !(day > 2.0 && day < 2.6);
            if (h == 6)
                answered = (n % 13) != 0;
            // Host 7 stops answering for the last 0.3 days.
            if (h == 7)
                answered = day < 6.7;
            // The optional value is 1000 × (1 + (n + h) % 9 + h) + 250, so h = 2 and n = 3 give
            // 8250; silent hosts get none and 3 instead of 1.
            check.hosts.push_back({t + 200 + h, hosts[h], answered,
                                   answered
                                       ? std::optional<qint64>(1000 * (1 + (n + h) % 9 + h) + 250)
                                       : std::nullopt,
                                   answered ? 1 : 3});
        }
        store.record(check);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.png classic|dark [24h|7d|30d|365d]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    Theme::captureSystemLook();
    // Any theme word other than "dark" picks the classic theme.
    Theme::apply(qstrcmp(argv[2], "dark") == 0 ? 1 : 0);
    HistoryRange range = HistoryRange::Week;
    if (argc > 3) {
        const QByteArray r = argv[3];
        // "7d" and any unknown word both give Week.
        range = r == "24h"    ? HistoryRange::Day
                : r == "30d"  ? HistoryRange::Month
                : r == "365d" ? HistoryRange::Year
                              : HistoryRange::Week;
    }

    QTemporaryDir dir;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    writeWeek(dir.path(), now);
    HistoryWindow form(dir.path(), nullptr, [now] { return now; });
    QEventLoop loop;
    // The loop ends at the first chart paint or after 20 s, and the picture is saved either way.
    QObject::connect(&form, &HistoryWindow::chartDrawn, &loop, &QEventLoop::quit);
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    form.setRange(range);
    form.show();
    loop.exec();
    // Let the window settle (the table's paint, the window manager's frame).
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    // Exits with 1 when saving fails and with 2 on a usage error.
    if (!form.grab().save(out)) {
        std::fprintf(stderr, "cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}

#include "history/HistoryStore.h"

#include "history/HistoryFileType.h"
#include "history/HistorySchema.h"
#include "history/SqliteDb.h"
#include "history/SqliteLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;

// A path that is not a regular file: the history stays off and the path is left as it is.
class NotRegularFileError : public SqliteError
{
public:
    explicit NotRegularFileError(const QString& why) : SqliteError(SQLITE_CANTOPEN, 0, why) {}
};

[[noreturn]] void cannotKeep(int error)
{
    throw SqliteError(SQLITE_CANTOPEN, error,
                      QStringLiteral("cannot keep the damaged file aside: ") +
                          QString::fromLocal8Bit(std::strerror(error)));
}

bool pathExists(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

void removeFile(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

// Renames "from" to "to" unless "to" exists; false when it does (another program took the
// name meanwhile). A missing "from" has nothing to keep and is no failure.
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace rename: a hard link never replaces either.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        error = errno;
        if (error == EPERM || error == ENOTSUP || error == EXDEV) {
            if (pathExists(to))
                return false;
            if (::rename(source.constData(), target.constData()) == 0)
                return true;
            error = errno;
        }
    }
    if (error == EEXIST)
        return false;
    if (error == ENOENT)
        return true; // gone meanwhile: nothing to keep
    cannotKeep(error);
}

// Moves a history and its companions to "to" (and "to" + "-wal", "-shm"). A stale companion
// at the target without its main file belongs to nothing and makes way.
bool moveWithCompanions(const QString& from, const QString& to)
{
    if (!renameNoReplace(from, to))
        return false;
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        removeFile(to + suffix);
        if (pathExists(from + suffix))
            renameNoReplace(from + suffix, to + suffix);
    }
    return true;
}

void removeWithCompanions(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        removeFile(path + suffix);
}

} // namespace

// The statements one check uses, prepared once per connection.
struct HistoryStore::Statements
{
    explicit Statements(SqliteDb& db)
        : begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT"),
          findUnit(db, "SELECT id FROM units WHERE address = ?1"),
          addUnit(db, "INSERT INTO units(address) VALUES (?1)"),
          findHost(db, "SELECT id FROM hosts WHERE line = ?1"),
          addHost(db, "INSERT INTO hosts(line) VALUES (?1)"),
          // Two programs sharing the folder could record the same host at the same position in
          // the same millisecond; that row is then kept once.
          addUnitReading(db, "INSERT OR IGNORE INTO unit_readings(time_ms, position, unit_id, "
                             "status, temperature, alarm_temperature, failure, attempts) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
          addHostResult(db, "INSERT OR IGNORE INTO host_results(time_ms, position, host_id, "
                            "answered, round_trip_us, attempts) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
          addAlarm(db, "INSERT INTO alarms(time_ms, kind) VALUES (?1, ?2)"),
          addCheck(db, "INSERT INTO checks(end_ms, cycle_start_ms) VALUES (?1, ?2)"),
          // At most ?2 rows each, oldest first: a long history is pruned in many short
          // transactions.
          pruneUnits(db, "DELETE FROM unit_readings WHERE (time_ms, position) IN (SELECT "
                         "time_ms, position FROM unit_readings WHERE time_ms < ?1 LIMIT ?2)"),
          pruneHosts(db, "DELETE FROM host_results WHERE (time_ms, position) IN (SELECT "
                         "time_ms, position FROM host_results WHERE time_ms < ?1 LIMIT ?2)"),
          pruneAlarms(db, "DELETE FROM alarms WHERE rowid IN (SELECT rowid FROM alarms "
                          "WHERE time_ms < ?1 LIMIT ?2)"),
          pruneChecks(db, "DELETE FROM checks WHERE rowid IN (SELECT rowid FROM checks "
                          "WHERE end_ms < ?1 LIMIT ?2)")
    {
    }

    SqliteStatement begin;
    SqliteStatement commit;
    SqliteStatement findUnit;
    SqliteStatement addUnit;
    SqliteStatement findHost;
    SqliteStatement addHost;
    SqliteStatement addUnitReading;
    SqliteStatement addHostResult;
    SqliteStatement addAlarm;
    SqliteStatement addCheck;
    SqliteStatement pruneUnits;
    SqliteStatement pruneHosts;
    SqliteStatement pruneAlarms;
    SqliteStatement pruneChecks;
};

QString HistoryStore::fileName()
{
    return QStringLiteral("history.sqlite");
}

HistoryStore::HistoryStore(std::function<qint64()> clock)
    : m_clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_db(std::make_unique<SqliteDb>())
{
}

HistoryStore::~HistoryStore()
{
    disconnect();
}

bool HistoryStore::available() const
{
    return m_db->isOpen();
}

void HistoryStore::close()
{
    disconnect();
}

void HistoryStore::disconnect()
{
    m_statements.reset();
    m_db->close();
    m_unitIds.clear();
    m_hostIds.clear();
}

void HistoryStore::connect()
{
    disconnect();
    if (const auto refusal = HistoryFileType::refusal(m_path))
        throw NotRegularFileError(*refusal);
    m_db->open(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    // Setting the file up waits a little longer for a lock: another program sharing the folder
    // may be creating the same file at this moment, which takes it only briefly.
    sqliteLibrary().busy_timeout(m_db->handle(), OpenBusyTimeoutMs);
    // A file that is not ours is left exactly as it is: it is checked before anything is set.
    HistorySchema::checkForReading(*m_db);
    m_db->queryText("PRAGMA journal_mode=WAL");
    m_db->exec("PRAGMA synchronous=NORMAL");
    HistorySchema::prepareForWriting(*m_db);
    m_statements = std::make_unique<Statements>(*m_db);
    sqliteLibrary().busy_timeout(m_db->handle(), BusyTimeoutMs);
    struct stat info = {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
        m_device = info.st_dev;
        m_inode = info.st_ino;
    }
}

// Whether the path still names the file this connection writes: another program sharing the
// folder may have kept it aside as damaged, or a person removed it.
bool HistoryStore::fileStillOurs() const
{
    struct stat info = {};
    return ::stat(QFile::encodeName(m_path).constData(), &info) == 0 && info.st_dev == m_device &&
           info.st_ino == m_inode;
}

bool HistoryStore::permissionDenied() const
{
    const auto denied = [](const QString& path) {
        if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
            return false;
        return errno == EACCES || errno == EROFS || errno == EPERM;
    };
    return denied(QFileInfo(m_path).absolutePath()) ||
           (QFileInfo::exists(m_path) && denied(m_path));
}

bool HistoryStore::noRoom() const
{
    // Less than this much room left counts as full: a check's transaction and the journal's
    // growth need a few pages at least.
    constexpr qint64 Margin = 1024 * 1024;
    struct statvfs disk = {};
    if (::statvfs(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), &disk) == 0) {
        const auto blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
        if (qint64(blocks) * qint64(disk.f_frsize) < Margin)
            return true;
    }
    rlimit limit = {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    for (const QString& file : {m_path, m_path + QStringLiteral("-wal")}) {
        if (QFileInfo(file).size() + Margin > qint64(limit.rlim_cur))
            return true;
    }
    return false;
}

QString HistoryStore::keptAsidePath(const QString& path, int slot)
{
    return path + QStringLiteral(".bad") + (slot == 0 ? QString() : u'.' + QString::number(slot));
}

// Keeps the damaged file under the next free name after the files kept before (.bad, .bad.1,
// .bad.2), so the numbers run from the oldest to the newest; with KeptAsideFiles kept already,
// the oldest is dropped and the others move down one name. Never renames over a kept file.
void HistoryStore::moveAside()
{
    disconnect();
    m_keptAs.clear();
    m_droppedOldest = false;
    // Another program sharing the folder may take a name at the same moment: choose again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::vector<int> kept;
        for (int slot = 0; slot < KeptAsideFiles; ++slot) {
            if (pathExists(keptAsidePath(m_path, slot)))
                kept.push_back(slot);
        }
        if (int(kept.size()) >= KeptAsideFiles) {
            removeWithCompanions(keptAsidePath(m_path, kept.front()));
            kept.erase(kept.begin());
            m_droppedOldest = true;
        }
        int next = 0;
        for (const int slot : kept) {
            if (slot != next)
                moveWithCompanions(keptAsidePath(m_path, slot), keptAsidePath(m_path, next));
            ++next;
        }
        const QString target = keptAsidePath(m_path, next);
        if (moveWithCompanions(m_path, target)) {
            m_keptAs = QFileInfo(target).fileName();
            return;
        }
    }
    cannotKeep(EEXIST);
}

HistoryOutcome HistoryStore::failed(HistoryProblem problem, const QString& message)
{
    HistoryOutcome outcome;
    outcome.problem = problem;
    outcome.consoleLine = HistoryOutcome::notRecordedLine(
        problem, m_path,
        problem == HistoryProblem::Damaged
            ? HistoryOutcome::keptAsideText(m_keptAs, m_droppedOldest)
            : message);
    outcome.reportNow = !m_failing;
    m_failing = true;
    return outcome;
}

HistoryOutcome HistoryStore::succeeded()
{
    m_failing = false;
    return {};
}

HistoryOutcome HistoryStore::guarded(const std::function<void()>& body)
{
    try {
        body();
        return succeeded();
    } catch (const HistorySchema::NewerVersionError& error) {
        // A newer program's file is neither migrated nor kept aside: the history stays off.
        return turnedOff(HistoryProblem::Newer, error.message());
    } catch (const NotRegularFileError& error) {
        // Nothing to keep aside either: what the path names is not ours to rename.
        return turnedOff(HistoryProblem::NotRegularFile, error.message());
    } catch (const SqliteError& error) {
        m_db->rollbackQuietly();
        // Names numbered in a transaction that was rolled back are gone again.
        m_unitIds.clear();
        m_hostIds.clear();
        HistoryProblem problem = HistoryOutcome::problemOf(error);
        QString message = error.message();
        // A failed open leaves errno to SQLite's fallback attempts; ask the folder itself.
        if (problem == HistoryProblem::Other && error.primaryCode() == SQLITE_CANTOPEN &&
            permissionDenied())
            problem = HistoryProblem::ReadOnly;
        // A failed write does not always keep its errno either (it is read after the
        // rollback): look for the room to grow the files.
        if (problem == HistoryProblem::Other && error.primaryCode() == SQLITE_IOERR && noRoom())
            problem = HistoryProblem::DiskFull;
        if (problem == HistoryProblem::Damaged) {
            try {
                moveAside();
            } catch (const SqliteError& moveError) {
                problem = HistoryOutcome::problemOf(moveError);
                message = moveError.message();
            }
        } else if (problem != HistoryProblem::Locked) {
            // Start afresh next time: a connection that failed a write may keep failing.
            disconnect();
        }
        return failed(problem, message);
    } catch (const std::exception& error) {
        disconnect();
        return failed(HistoryProblem::Other, QString::fromLocal8Bit(error.what()));
    }
}

HistoryOutcome HistoryStore::turnedOff(HistoryProblem problem, const QString& message)
{
    disconnect();
    m_off = problem;
    HistoryOutcome outcome = failed(problem, message);
    m_offLine = outcome.consoleLine;
    return outcome;
}

HistoryOutcome HistoryStore::open(const QString& folder)
{
    disconnect();
    m_path = QDir(folder).filePath(fileName());
    m_pruned = false;
    m_off = HistoryProblem::None;
    const auto attempt = [&] {
        HistoryOutcome outcome = guarded([&] { connect(); });
        if (!outcome.ok())
            return outcome;
        const bool failing = m_failing;
        outcome = prune(m_clock());
        // A lock held by another program only postpones the pruning to the next record.
        if (outcome.problem == HistoryProblem::Locked) {
            m_failing = failing;
            return HistoryOutcome();
        }
        return outcome;
    };
    HistoryOutcome outcome = attempt();
    if (outcome.problem != HistoryProblem::Damaged)
        return outcome;
    // Kept aside: start the new file now.
    const bool report = outcome.reportNow;
    outcome = attempt();
    outcome.reportNow = report;
    if (outcome.ok()) {
        outcome.problem = HistoryProblem::Damaged;
        outcome.consoleLine = HistoryOutcome::damagedAtOpenLine(
            m_path, HistoryOutcome::keptAsideText(m_keptAs, m_droppedOldest));
    }
    return outcome;
}

HistoryOutcome HistoryStore::offOutcome() const
{
    HistoryOutcome outcome;
    outcome.problem = m_off;
    outcome.consoleLine = m_offLine;
    return outcome;
}

HistoryOutcome HistoryStore::prune(qint64 nowMs)
{
    if (m_off != HistoryProblem::None)
        return offOutcome();
    if (m_path.isEmpty())
        return failed(HistoryProblem::Other, QStringLiteral("no data folder opened"));
    m_pruneBeforeMs = nowMs - KeepMs;
    if (m_pruneInSteps) {
        // Started here; the owner's thread goes on with pruneStep() between its other work.
        m_pruned = true;
        m_lastPruneMs = nowMs;
        return {};
    }
    HistoryOutcome outcome;
    while (m_pruneBeforeMs && outcome.ok())
        outcome = pruneStep();
    if (outcome.ok()) {
        m_pruned = true;
        m_lastPruneMs = nowMs;
    }
    return outcome;
}

HistoryOutcome HistoryStore::pruneStep()
{
    if (!m_pruneBeforeMs)
        return {};
    if (m_off != HistoryProblem::None) {
        m_pruneBeforeMs.reset();
        return offOutcome();
    }
    bool more = false;
    HistoryOutcome outcome = guarded([&] {
        if (!m_db->isOpen() || !fileStillOurs())
            connect();
        m_statements->begin.run();
        const qint64 deleted = deleteOlderThan(*m_pruneBeforeMs, PruneBatchRows);
        m_statements->commit.run();
        more = deleted > 0;
        if (m_afterPruneBatch)
            m_afterPruneBatch(deleted);
        if (!more)
            shrinkJournal();
    });
    if (!outcome.ok()) {
        // Tried again with the next day's pruning, or at the next open.
        m_pruneBeforeMs.reset();
        m_pruned = false;
    } else if (!more) {
        m_pruneBeforeMs.reset();
    }
    return outcome;
}

HistoryOutcome HistoryStore::record(const CheckRecord& check)
{
    if (check.empty())
        return {};
    if (m_off != HistoryProblem::None)
        return offOutcome();
    if (m_path.isEmpty())
        return failed(HistoryProblem::Other, QStringLiteral("no data folder opened"));
    const qint64 now = m_clock();
    const bool pruneToo = !m_pruned || now - m_lastPruneMs >= DayMs || now < m_lastPruneMs;
    HistoryOutcome outcome = guarded([&] {
        if (!m_db->isOpen() || !fileStillOurs())
            connect();
        write(check);
    });
    if (!outcome.ok() || !pruneToo)
        return outcome;
    // The check is written: a lock held by another program only postpones the pruning.
    const bool failing = m_failing;
    HistoryOutcome pruned = prune(now);
    if (pruned.problem == HistoryProblem::Locked) {
        m_failing = failing;
        return outcome;
    }
    return pruned;
}

void HistoryStore::write(const CheckRecord& check)
{
    Statements& s = *m_statements;
    s.begin.run();
    qint64 position = 0;
    for (const UnitReading& reading : check.units) {
        const qint64 unit = nameId(m_unitIds, s.findUnit, s.addUnit, reading.unit);
        s.addUnitReading.bind(1, reading.timeMs);
        s.addUnitReading.bind(2, position++);
        s.addUnitReading.bind(3, unit);
        s.addUnitReading.bind(4, reading.status);
        s.addUnitReading.bind(5, reading.temperature);
        s.addUnitReading.bind(6, reading.alarmTemperature);
        if (reading.failure.isEmpty())
            s.addUnitReading.bindNull(7);
        else
            s.addUnitReading.bind(7, reading.failure);
        s.addUnitReading.bind(8, qint64(reading.attempts));
        s.addUnitReading.run();
    }
    position = 0;
    for (const HostResult& result : check.hosts) {
        const qint64 host = nameId(m_hostIds, s.findHost, s.addHost, result.host);
        s.addHostResult.bind(1, result.timeMs);
        s.addHostResult.bind(2, position++);
        s.addHostResult.bind(3, host);
        s.addHostResult.bind(4, qint64(result.answered ? 1 : 0));
        s.addHostResult.bind(5, result.roundTripUs);
        s.addHostResult.bind(6, qint64(result.attempts));
        s.addHostResult.run();
    }
    for (const AlarmEvent& alarm : check.alarms) {
        s.addAlarm.bind(1, alarm.timeMs);
        s.addAlarm.bind(2, alarmKindName(alarm.kind));
        s.addAlarm.run();
    }
    if (check.timing) {
        s.addCheck.bind(1, check.timing->endMs);
        s.addCheck.bind(2, check.timing->cycleStartMs);
        s.addCheck.run();
    }
    s.commit.run();
}

qint64 HistoryStore::deleteOlderThan(qint64 cutoffMs, qint64 rowsPerTable)
{
    Statements& s = *m_statements;
    qint64 deleted = 0;
    for (SqliteStatement* prune : {&s.pruneUnits, &s.pruneHosts, &s.pruneAlarms, &s.pruneChecks}) {
        prune->bind(1, cutoffMs);
        prune->bind(2, rowsPerTable);
        prune->run();
        deleted += sqliteLibrary().changes(m_db->handle());
    }
    return deleted;
}

// The rows a prune deletes pass through the journal, which SQLite reuses but never shortens:
// copy it into the file and cut it to nothing. Housekeeping only: a reader holding the journal
// just leaves it for the next prune, and a failure here is no failure of the record.
void HistoryStore::shrinkJournal()
{
    sqliteLibrary().exec(m_db->handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr,
                         nullptr);
}

qint64 HistoryStore::nameId(QHash<QString, qint64>& cache, SqliteStatement& find,
                            SqliteStatement& add, const QString& name)
{
    if (const auto known = cache.constFind(name); known != cache.constEnd())
        return *known;
    qint64 id = 0;
    find.bind(1, name);
    if (find.step()) {
        id = find.int64(0);
        find.reset();
    } else {
        find.reset();
        add.bind(1, name);
        add.run();
        id = sqliteLibrary().last_insert_rowid(m_db->handle());
    }
    cache.insert(name, id);
    return id;
}

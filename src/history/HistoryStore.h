#pragma once

#include "history/CheckRecord.h"
#include "history/HistoryOutcome.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class SqliteDb;
class SqliteStatement;

/// The writing side of the reading history: history.sqlite in the data folder (WAL journal,
/// synchronous=NORMAL), one transaction per check. Never throws and never holds a check up:
/// the write lock is waited for only a few milliseconds. Failures come back as a
/// HistoryOutcome whose console line is due once per failure episode. A damaged file is
/// renamed (with its -wal and -shm) to history.sqlite.bad, or .bad.1, .bad.2 when earlier
/// ones are kept (never over one; with three kept the oldest is dropped), and a new one
/// started. A file of an older version is migrated at open; one of a newer version, and a
/// path that is no regular file (a named pipe, a device), are left exactly as they are and
/// the history is off (said once) until the next open().
/// Old rows (over 400 days) are pruned at open and then at most once a day by record(), in
/// transactions of a few thousand rows each, so that the journal stays small and a check
/// waits for one batch at most; at the end the journal is checkpointed and truncated, so the
/// rows pruned do not stay in it. With setPruneInSteps() the batches are left to pruneStep().
/// Use from one thread at a time; HistoryReader reads on connections of its own.
class HistoryStore
{
public:
    /// Rows older than this are pruned.
    static constexpr qint64 KeepMs = 400LL * 24 * 60 * 60 * 1000;
    /// The most rows of each table that one pruning transaction deletes.
    static constexpr qint64 PruneBatchRows = 2000;
    /// The longest wait for another connection's write lock.
    static constexpr int BusyTimeoutMs = 5;
    /// The same while the file is opened and set up (created or migrated).
    static constexpr int OpenBusyTimeoutMs = 200;
    /// The most damaged files kept aside (history.sqlite.bad, .bad.1, .bad.2).
    static constexpr int KeptAsideFiles = 3;
    /// The file's name in the data folder.
    static QString fileName();
    /// The name of the "slot"-th damaged file kept aside from "path": path + ".bad" for 0,
    /// path + ".bad.1" for 1, ...
    static QString keptAsidePath(const QString& path, int slot);

    /// "clock" gives the current UTC epoch milliseconds for pruning (the system clock when
    /// empty).
    explicit HistoryStore(std::function<qint64()> clock = {});
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    /// Opens or creates history.sqlite in "folder" and prunes it. A damaged file is kept
    /// aside and a new one started (a Damaged outcome whose line says so). When nothing can
    /// be written there, the store stays unavailable; record() tries again each time.
    HistoryOutcome open(const QString& folder);
    /// Writes one check in one transaction (a check with no rows writes nothing). Reopens
    /// the file when it was replaced or removed meanwhile, or after a failure.
    HistoryOutcome record(const CheckRecord& check);
    /// Deletes the rows older than 400 days before "nowMs" (a row exactly 400 days old stays),
    /// batch by batch; in steps, only starts doing so.
    HistoryOutcome prune(qint64 nowMs);
    /// Whether pruning is left to pruneStep() (off at first): open(), record() and prune()
    /// then only start it, so the owner can write checks between the batches.
    void setPruneInSteps(bool inSteps) { m_pruneInSteps = inSteps; }
    /// Whether a pruning started has batches left.
    bool prunePending() const { return m_pruneBeforeMs.has_value(); }
    /// Deletes the next batch of a pruning started (one transaction); the last one truncates
    /// the journal. A failure ends the pruning until it is due again.
    HistoryOutcome pruneStep();
    /// For tests: runs after each pruning transaction, with the rows it deleted.
    void setAfterPruneBatch(std::function<void(qint64 rows)> hook)
    {
        m_afterPruneBatch = std::move(hook);
    }
    /// Closes the file (open() or record() opens it again).
    void close();

    /// A connection to the file is open and was usable at its last use.
    bool available() const;
    /// The history file's path (empty before open()).
    QString filePath() const { return m_path; }

private:
    void connect();
    void disconnect();
    bool fileStillOurs() const;
    bool permissionDenied() const;
    bool noRoom() const;
    void moveAside();
    void write(const CheckRecord& check);
    qint64 deleteOlderThan(qint64 cutoffMs, qint64 rowsPerTable);
    void shrinkJournal();
    qint64 nameId(QHash<QString, qint64>& cache, SqliteStatement& find, SqliteStatement& add,
                  const QString& name);
    HistoryOutcome guarded(const std::function<void()>& body);
    HistoryOutcome failed(HistoryProblem problem, const QString& message);
    HistoryOutcome succeeded();
    HistoryOutcome offOutcome() const;
    HistoryOutcome turnedOff(HistoryProblem problem, const QString& message);

    struct Statements;

    std::function<qint64()> m_clock;
    QString m_path;
    std::unique_ptr<SqliteDb> m_db;
    std::unique_ptr<Statements> m_statements;
    QHash<QString, qint64> m_unitIds;
    QHash<QString, qint64> m_hostIds;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_lastPruneMs = 0;
    bool m_pruned = false;
    bool m_pruneInSteps = false;
    std::optional<qint64> m_pruneBeforeMs; ///< a pruning started deletes the rows before this
    std::function<void(qint64 rows)> m_afterPruneBatch;
    bool m_failing = false;
    /// The file is a newer program's, or no regular file: nothing is written.
    HistoryProblem m_off = HistoryProblem::None;
    QString m_offLine;            ///< the console line that said so
    QString m_keptAs;             ///< the name the last damaged file was kept under
    bool m_droppedOldest = false; ///< and whether the oldest kept file made way for it
};

#pragma once

#include "history/SqliteDb.h"

/// The tables of history.sqlite and their version (PRAGMA user_version), so that a later
/// program can migrate an older file.
///
/// Rows are keyed by (time_ms, position): the reading's time and its place in its check, so
/// the tables are stored in time order, and a range of time or the pruning of old rows reads
/// one stretch of the file without an extra index. Unit addresses and host lines are kept
/// once each in their own tables and referred to by number.
///
/// Versions: 1 kept round trips in whole milliseconds (host_results.round_trip_ms); 2 keeps
/// them in microseconds (host_results.round_trip_us) and adds the checks table (when each
/// recorded check ended and when its cycle began).
namespace HistorySchema {

/// The version this program writes.
constexpr int Version = 2;

/// A history written by a newer program: it is left exactly as it is and not written.
class NewerVersionError : public SqliteError
{
public:
    explicit NewerVersionError(qint64 version);
    qint64 version() const { return m_version; }

private:
    qint64 m_version;
};

/// On a writable connection: creates the tables in an empty file, migrates an older version
/// (in one transaction), and accepts the current one. A file of another program throws a
/// SqliteError that counts as damaged (SQLITE_CORRUPT); a newer version NewerVersionError.
void prepareForWriting(SqliteDb& db);

/// On a read-only connection: the file's version, 1 or this one (0 for a file not yet set
/// up); a newer version throws NewerVersionError, anything else a SqliteError that counts as
/// damaged.
int checkForReading(SqliteDb& db);

/// The SQL expression that gives host_results' round trip in microseconds in a file of
/// "version" (as checkForReading() gave it).
const char* roundTripUsColumn(int version);

} // namespace HistorySchema

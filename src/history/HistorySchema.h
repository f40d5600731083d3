#pragma once

class SqliteDb;

/// The tables of history.sqlite and their version (PRAGMA user_version), so that a later
/// program can migrate an older file.
///
/// Rows are keyed by (time_ms, position): the reading's time and its place in its check, so
/// the tables are stored in time order, and a range of time or the pruning of old rows reads
/// one stretch of the file without an extra index. Unit addresses and host lines are kept
/// once each in their own tables and referred to by number.
namespace HistorySchema {

/// The version this program writes.
constexpr int Version = 1;

/// On a writable connection: creates the tables in an empty file, migrates an older version,
/// and accepts the current one. A file of another program or a newer version throws a
/// SqliteError that counts as damaged (SQLITE_CORRUPT).
void prepareForWriting(SqliteDb& db);

/// On a read-only connection: whether the file holds this version's tables (false for a
/// file not yet set up); anything else throws a SqliteError that counts as damaged.
bool checkForReading(SqliteDb& db);

} // namespace HistorySchema

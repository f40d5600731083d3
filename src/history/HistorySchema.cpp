#include "history/HistorySchema.h"

#include "history/SqliteDb.h"

#include <QString>

#include <sqlite3.h>

namespace {

const char* const CreateTables = R"sql(
CREATE TABLE units(
  id INTEGER PRIMARY KEY,
  address TEXT NOT NULL UNIQUE);
CREATE TABLE hosts(
  id INTEGER PRIMARY KEY,
  line TEXT NOT NULL UNIQUE);
CREATE TABLE unit_readings(
  time_ms INTEGER NOT NULL,
  position INTEGER NOT NULL,
  unit_id INTEGER NOT NULL REFERENCES units(id),
  status TEXT NOT NULL,
  temperature REAL,
  alarm_temperature REAL,
  failure TEXT,
  attempts INTEGER NOT NULL,
  PRIMARY KEY(time_ms, position)) WITHOUT ROWID;
CREATE TABLE host_results(
  time_ms INTEGER NOT NULL,
  position INTEGER NOT NULL,
  host_id INTEGER NOT NULL REFERENCES hosts(id),
  answered INTEGER NOT NULL,
  round_trip_us INTEGER,
  attempts INTEGER NOT NULL,
  PRIMARY KEY(time_ms, position)) WITHOUT ROWID;
CREATE TABLE alarms(
  time_ms INTEGER NOT NULL,
  kind TEXT NOT NULL);
CREATE INDEX alarms_by_time ON alarms(time_ms);
CREATE TABLE checks(
  end_ms INTEGER NOT NULL,
  cycle_start_ms INTEGER NOT NULL);
CREATE INDEX checks_by_time ON checks(end_ms);
PRAGMA user_version = 2;
)sql";

// Version 1 kept whole milliseconds; their microseconds are exact multiples of 1000.
const char* const MigrateFrom1 = R"sql(
ALTER TABLE host_results RENAME COLUMN round_trip_ms TO round_trip_us;
UPDATE host_results SET round_trip_us = round_trip_us * 1000 WHERE round_trip_us IS NOT NULL;
CREATE TABLE checks(
  end_ms INTEGER NOT NULL,
  cycle_start_ms INTEGER NOT NULL);
CREATE INDEX checks_by_time ON checks(end_ms);
PRAGMA user_version = 2;
)sql";

[[noreturn]] void notOurs(const char* why)
{
    throw SqliteError(SQLITE_CORRUPT, 0, QString::fromUtf8(why));
}

} // namespace

namespace HistorySchema {

static_assert(Version == 2, "CreateTables sets user_version; add the migration steps here");

NewerVersionError::NewerVersionError(qint64 version)
    : SqliteError(SQLITE_CANTOPEN, 0,
                  QStringLiteral("history written by a newer version of the program (history "
                                 "version %1, this program knows %2)")
                      .arg(version)
                      .arg(Version)),
      m_version(version)
{
}

void prepareForWriting(SqliteDb& db)
{
    if (db.queryInt("PRAGMA user_version") == Version)
        return;
    // Decided under the write lock, so two programs opening one new file create it once.
    db.exec("BEGIN IMMEDIATE");
    try {
        const qint64 version = db.queryInt("PRAGMA user_version");
        if (version == Version) {
            // Another program created or migrated it since the look above.
        } else if (version == 0) {
            if (db.queryInt("SELECT count(*) FROM sqlite_schema") != 0)
                notOurs("not a history file");
            db.exec(CreateTables);
        } else if (version == 1) {
            db.exec(MigrateFrom1);
        } else if (version > Version) {
            throw NewerVersionError(version);
        } else {
            notOurs("history file of an unknown version");
        }
        db.exec("COMMIT");
    } catch (...) {
        db.rollbackQuietly();
        throw;
    }
}

int checkForReading(SqliteDb& db)
{
    // The version and the tables are read in one transaction: another program creating the
    // file at this moment commits both at once, so a new file never looks like a version 0
    // file that already holds tables (another program's database).
    const bool own = !db.inTransaction();
    if (own)
        db.exec("BEGIN");
    try {
        const qint64 version = db.queryInt("PRAGMA user_version");
        const qint64 tables = version == 0 ? db.queryInt("SELECT count(*) FROM sqlite_schema") : 0;
        if (own)
            db.exec("COMMIT");
        if (version == Version || version == 1)
            return int(version);
        if (version > Version)
            throw NewerVersionError(version);
        if (version == 0 && tables == 0)
            return 0;
        notOurs(version == 0 ? "not a history file" : "history file of an unknown version");
    } catch (...) {
        if (own)
            db.rollbackQuietly();
        throw;
    }
}

const char* roundTripUsColumn(int version)
{
    return version == 1 ? "round_trip_ms * 1000" : "round_trip_us";
}

} // namespace HistorySchema

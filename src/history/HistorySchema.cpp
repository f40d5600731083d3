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
  round_trip_ms INTEGER,
  attempts INTEGER NOT NULL,
  PRIMARY KEY(time_ms, position)) WITHOUT ROWID;
CREATE TABLE alarms(
  time_ms INTEGER NOT NULL,
  kind TEXT NOT NULL);
CREATE INDEX alarms_by_time ON alarms(time_ms);
PRAGMA user_version = 1;
)sql";

[[noreturn]] void notOurs(const char* why)
{
    throw SqliteError(SQLITE_CORRUPT, 0, QString::fromUtf8(why));
}

} // namespace

namespace HistorySchema {

static_assert(Version == 1, "CreateTables sets user_version; add the migration steps here");

void prepareForWriting(SqliteDb& db)
{
    if (db.queryInt("PRAGMA user_version") == Version)
        return;
    // Decided under the write lock, so two programs opening one new file create it once.
    db.exec("BEGIN IMMEDIATE");
    try {
        const qint64 version = db.queryInt("PRAGMA user_version");
        if (version == 0) {
            if (db.queryInt("SELECT count(*) FROM sqlite_schema") != 0)
                notOurs("not a history file");
            db.exec(CreateTables);
        } else if (version != Version) {
            notOurs("history file of an unknown version");
        }
        db.exec("COMMIT");
    } catch (...) {
        db.rollbackQuietly();
        throw;
    }
}

bool checkForReading(SqliteDb& db)
{
    const qint64 version = db.queryInt("PRAGMA user_version");
    if (version == Version)
        return true;
    if (version == 0 && db.queryInt("SELECT count(*) FROM sqlite_schema") == 0)
        return false;
    notOurs(version == 0 ? "not a history file" : "history file of an unknown version");
}

} // namespace HistorySchema

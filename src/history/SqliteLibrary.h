#pragma once

#include <sqlite3.h>

// SQLite's entry points, looked up when the history is first opened rather than when the
// program starts: the first check, and with it the first record, may be many minutes away, and
// the window program should start like a bare window.
struct SqliteLibrary
{
    decltype(&::sqlite3_bind_double) bind_double;
    decltype(&::sqlite3_bind_int64) bind_int64;
    decltype(&::sqlite3_bind_null) bind_null;
    decltype(&::sqlite3_bind_text64) bind_text64;
    decltype(&::sqlite3_busy_handler) busy_handler;
    decltype(&::sqlite3_busy_timeout) busy_timeout;
    decltype(&::sqlite3_changes) changes;
    decltype(&::sqlite3_clear_bindings) clear_bindings;
    decltype(&::sqlite3_close_v2) close_v2;
    decltype(&::sqlite3_column_bytes) column_bytes;
    decltype(&::sqlite3_column_double) column_double;
    decltype(&::sqlite3_column_int64) column_int64;
    decltype(&::sqlite3_column_text) column_text;
    decltype(&::sqlite3_column_type) column_type;
    decltype(&::sqlite3_errmsg) errmsg;
    decltype(&::sqlite3_errstr) errstr;
    decltype(&::sqlite3_exec) exec;
    decltype(&::sqlite3_extended_errcode) extended_errcode;
    decltype(&::sqlite3_extended_result_codes) extended_result_codes;
    decltype(&::sqlite3_finalize) finalize;
    decltype(&::sqlite3_get_autocommit) get_autocommit;
    decltype(&::sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&::sqlite3_open_v2) open_v2;
    decltype(&::sqlite3_prepare_v3) prepare_v3;
    decltype(&::sqlite3_progress_handler) progress_handler;
    decltype(&::sqlite3_reset) reset;
    decltype(&::sqlite3_sleep) sleep;
    decltype(&::sqlite3_step) step;
    decltype(&::sqlite3_system_errno) system_errno;
};

/// The entry points, with the library loaded on the first call (from any thread; later calls
/// return at once). Throws SqliteError (SQLITE_ERROR, "database library unavailable: ...") when
/// it cannot be loaded; the history then says so and the checks go on.
const SqliteLibrary& sqliteLibrary();

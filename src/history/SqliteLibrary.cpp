/*
 * Loads libsqlite3.so.0 at run time on the first call of sqliteLibrary() and fills a table with
 * one function pointer per SQLite entry point the history code uses. The load runs once per
 * process under std::call_once. Its outcome, either the filled table or a failure text, is kept
 * for good, so a failed load is reported again on each later call and never retried. The library
 * handle stays open so that connections may outlive any caller.
 */
#include "history/SqliteLibrary.h"

#include "history/SqliteError.h"
#include "platform/RuntimeLibrary.h"

#include <mutex>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The library the headers describe (Debian's libsqlite3-0).
constexpr char SoName[] = "libsqlite3.so.0";

// Fills every entry point from handle; false when one is missing.
bool resolve(void* handle, SqliteLibrary& api)
{
    using RuntimeLibrary::find;
    // && stops at the first name that cannot be found, and the whole load then fails instead of
    // leaving a table that is only partly filled.
    return
        find(handle, "sqlite3_bind_double", api.bind_double) &&
        find(handle, "sqlite3_bind_int64", api.bind_int64) &&
        find(handle, "sqlite3_bind_null", api.bind_null) &&
        find(handle, "sqlite3_bind_text64", api.bind_text64) &&
        find(handle, "sqlite3_busy_handler", api.busy_handler) &&
        find(handle, "sqlite3_busy_timeout", api.busy_timeout) &&
        find(handle, "sqlite3_clear_bindings", api.clear_bindings) &&
        find(handle, "sqlite3_close_v2", api.close_v2) &&
        find(handle, "sqlite3_column_bytes", api.column_bytes) &&
        find(handle, "sqlite3_column_double", api.column_double) &&
        find(handle, "sqlite3_column_int64", api.column_int64) &&
        find(handle, "sqlite3_column_text", api.column_text) &&
        find(handle, "sqlite3_column_type", api.column_type) &&
        find(handle, "sqlite3_errmsg", api.errmsg) &&
        find(handle, "sqlite3_errstr", api.errstr) &&
        find(handle, "sqlite3_changes", api.changes) &&
        find(handle, "sqlite3_exec", api.exec) &&
        find(handle, "sqlite3_extended_errcode", api.extended_errcode) &&
        find(handle, "sqlite3_extended_result_codes", api.extended_result_codes) &&
        find(handle, "sqlite3_finalize", api.finalize) &&
        find(handle, "sqlite3_get_autocommit", api.get_autocommit) &&
        find(handle, "sqlite3_last_insert_rowid", api.last_insert_rowid) &&
        find(handle, "sqlite3_open_v2", api.open_v2) &&
        find(handle, "sqlite3_prepare_v3", api.prepare_v3) &&
        find(handle, "sqlite3_progress_handler", api.progress_handler) &&
        find(handle, "sqlite3_reset", api.reset) &&
        find(handle, "sqlite3_sleep", api.sleep) &&
        find(handle, "sqlite3_step", api.step) &&
        find(handle, "sqlite3_system_errno", api.system_errno);
}

// The loaded library, or why it could not be loaded. The handle is never closed: connections
// may be open until the program ends.
struct Loaded
{
    // Value-initialised, so every pointer stays null until resolve fills it.
    SqliteLibrary api{};
    QString failure;
};

Loaded load()
{
    Loaded loaded;
    // The callback captures "loaded" by reference, so resolve writes the pointers straight into
    // the result that is returned.
    RuntimeLibrary::open(
        SoName, [&](void* library) { return resolve(library, loaded.api); }, loaded.failure);
    return loaded;
}

} // namespace

const SqliteLibrary& sqliteLibrary()
{
    // Function-local statics under call_once: concurrent first callers wait until the one load
    // finishes, and later calls skip it.
    static std::once_flag once;
    static std::optional<Loaded> loaded;
    std::call_once(once, [] { loaded = load(); });
    // The failure is checked on every call, so every caller after a failed load gets its own
    // SqliteError.
    if (!loaded->failure.isEmpty())
        throw SqliteError(SQLITE_ERROR, 0, u"database library unavailable: "_s + loaded->failure);
    return loaded->api;
}

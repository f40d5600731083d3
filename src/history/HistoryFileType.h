#pragma once

#include <QString>

#include <optional>

/// Whether a path can hold a history before SQLite opens it: SQLite's open and first read
/// would block for good on a named pipe and may on a device, so anything but a regular file
/// (or nothing yet) is refused without being opened in a way that could block.
namespace HistoryFileType {

/// Why "path" cannot be a history file, e.g. "the history file is a named pipe, not a
/// regular file"; none when it is a regular file (through any symbolic links) or absent.
/// The file's "-wal" and "-shm" companions are checked too.
std::optional<QString> refusal(const QString& path);

} // namespace HistoryFileType

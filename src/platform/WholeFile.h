#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// Replaces a file with these bytes as a whole: a temporary file beside it is renamed over
/// the old one only when every byte was written, so a crash or a full disk never leaves half
/// a file. Returns the reason when it failed (the old file is then untouched).
std::optional<QString> WriteWholeFile(const QString& fileName, const QByteArray& bytes);

#pragma once

#include "history/CheckRecord.h"
#include "history/HistoryOutcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>
#include <vector>

/// Lets GoogleTest show stored values readably.
void PrintTo(const QVariant& value, std::ostream* out);
void PrintTo(HistoryProblem problem, std::ostream* out);

/// Rows of a query run on a connection of the test's own (SQLite's C library directly),
/// values as QVariant: null, qint64, double or QString.
std::vector<QVariantList> rawRows(const QString& databaseFile, const char* sql);

/// A check of "units" unit readings and "hosts" host results at "timeMs", with a failed unit
/// and silent hosts among them (every third host, every fourth unit), and one ping alarm when
/// a host was silent.
CheckRecord generatedCheck(qint64 timeMs, int units, int hosts);

/// The store's rows in one list per reading, in the shape of rawRows(), for comparing a
/// check with what was written.
std::vector<QVariantList> expectedUnitRows(const CheckRecord& check);
std::vector<QVariantList> expectedHostRows(const CheckRecord& check);

/// The joined rows of the store as written, for comparing with the expected ones.
std::vector<QVariantList> storedUnitRows(const QString& databaseFile);
std::vector<QVariantList> storedHostRows(const QString& databaseFile);

/// Splits CSV text (RFC 4180, CR LF rows) into rows of fields.
std::vector<QStringList> parseCsv(const QByteArray& text);

QByteArray fileBytes(const QString& path);
void writeFileBytes(const QString& path, const QByteArray& bytes);

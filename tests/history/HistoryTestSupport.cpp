/*
 * Shared helpers for the history tests: they build synthetic checks, turn a check into the rows
 * the store should hold, read the store's rows back, and split exported CSV text. The expected-row
 * and stored-row helpers give lists of one shape, so a test can compare them with a single
 * equality. Both sides rely on rawRows, which reads through its own read-only SQLite connection
 * and maps each value to null, qint64, double or QString. Failures go through GoogleTest's
 * non-fatal ADD_FAILURE or EXPECT, so a helper returns what it has and the test carries on.
 */
#include "HistoryTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

// Strings get quotes so that the text "12" can be told from the integer 12 in a failure message,
// and null prints as NULL rather than as an empty string.
void PrintTo(const QVariant& value, std::ostream* out)
{
    if (value.isNull())
        *out << "NULL";
    else if (value.typeId() == QMetaType::QString)
        *out << '"' << value.toString().toStdString() << '"';
    else
        *out << value.toString().toStdString();
}

void PrintTo(HistoryProblem problem, std::ostream* out)
{
    // The enum's integer value indexes this table, so the names must follow the enum's declaration
    // order.
    static const char* const names[] = {"None", "DiskFull", "ReadOnly", "Locked", "Damaged", "Other"};
    *out << names[int(problem)];
}

std::vector<QVariantList> rawRows(const QString& databaseFile, const char* sql)
{
    std::vector<QVariantList> rows;
    sqlite3* db = nullptr;
    // The file is opened read-only so that reading it back never changes what the store under test
    // wrote. SQLite normally hands back a handle even when the open fails, and that handle carries
    // the message, so errmsg is read before the close.
    if (sqlite3_open_v2(QFile::encodeName(databaseFile).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << databaseFile.toStdString() << ": "
                      << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    int rc = SQLITE_ROW;
    // The loop steps until SQLite stops giving rows. rc keeps the last code, so an error part way
    // through can be told from a normal SQLITE_DONE.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            // Each value's type comes from its storage class, not from the column's declared type,
            // so a row shows what SQLite actually holds.
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_NULL:
                row.append(QVariant());
                break;
            case SQLITE_INTEGER:
                row.append(qint64(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(statement, i));
                break;
            // Text and blobs both land here and are read as UTF-8. Passing the byte count keeps
            // any embedded zero bytes.
            default:
                row.append(QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                    sqlite3_column_bytes(statement, i)));
            }
        }
        rows.push_back(row);
    }
    if (rc != SQLITE_DONE)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

CheckRecord generatedCheck(qint64 timeMs, int units, int hosts)
{
    CheckRecord check;
    for (int i = 0; i < units; ++i) {
        UnitReading reading;
        reading.timeMs = timeMs + i;
        reading.unit = QStringLiteral("10.0.%1.%2:8080").arg(i / 200).arg(i % 200 + 1);
        reading.alarmTemperature = 27.5;
        // Every fourth unit (i = 3, 7, …) fails: it has no temperature, a failure text and three
        // attempts. The others are cooling at 19.25 plus their index.
        if (i % 4 == 3) {
            reading.status = QStringLiteral("Connection Error");
            reading.failure = QStringLiteral("Connection Error");
            reading.attempts = 3;
        } else {
            reading.status = QStringLiteral("Cooling");
            reading.temperature = 19.25 + i;
        }
        check.units.push_back(reading);
    }
    bool silent = false;
    for (int i = 0; i < hosts; ++i) {
        HostResult result;
        result.timeMs = timeMs + 100 + i;
        result.host = QStringLiteral("server%1.example.test  rack %2").arg(i).arg(i % 3);
        // Every third host (i = 2, 5, …) stays silent, with no round trip and three attempts. An
        // answering host i takes 1000·(1 + i) + 31·i µs, so host 1 takes 2031.
        result.answered = i % 3 != 2;
        if (result.answered)
            result.roundTripUs = 1000 * (1 + i) + 31 * i;
        else
            silent = true;
        result.attempts = result.answered ? 1 : 3;
        check.hosts.push_back(result);
    }
    // One ping alarm is added at timeMs + 500, however many hosts were silent. With fewer than
    // three hosts none is silent, so there is no alarm.
    if (silent)
        check.alarms.push_back({timeMs + 500, AlarmEventKind::Ping});
    return check;
}

std::vector<QVariantList> expectedUnitRows(const CheckRecord& check)
{
    std::vector<QVariantList> rows;
    for (const UnitReading& r : check.units) {
        // Values follow the column order of storedUnitRows' SELECT. Absent optionals and an empty
        // failure text become null, and attempts is widened to qint64 to equal rawRows' integers.
        rows.push_back({r.timeMs, r.unit, r.status,
                        r.temperature ? QVariant(*r.temperature) : QVariant(),
                        r.alarmTemperature ? QVariant(*r.alarmTemperature) : QVariant(),
                        r.failure.isEmpty() ? QVariant() : QVariant(r.failure), qint64(r.attempts)});
    }
    return rows;
}

std::vector<QVariantList> expectedHostRows(const CheckRecord& check)
{
    std::vector<QVariantList> rows;
    for (const HostResult& r : check.hosts) {
        // answered becomes 0 or 1 because rawRows returns the stored column as an integer.
        rows.push_back({r.timeMs, r.host, qint64(r.answered ? 1 : 0),
                        r.roundTripUs ? QVariant(*r.roundTripUs) : QVariant(), qint64(r.attempts)});
    }
    return rows;
}

std::vector<QVariantList> storedUnitRows(const QString& databaseFile)
{
    // Each reading is joined to its unit's address and ordered by time and then position, so the
    // stored rows come back in a fixed order that a test can compare one to one.
    return rawRows(databaseFile,
                   "SELECT r.time_ms, u.address, r.status, r.temperature, r.alarm_temperature, "
                   "r.failure, r.attempts FROM unit_readings r JOIN units u ON u.id = r.unit_id "
                   "ORDER BY r.time_ms, r.position");
}

std::vector<QVariantList> storedHostRows(const QString& databaseFile)
{
    return rawRows(databaseFile,
                   "SELECT r.time_ms, h.line, r.answered, r.round_trip_us, r.attempts "
                   "FROM host_results r JOIN hosts h ON h.id = r.host_id "
                   "ORDER BY r.time_ms, r.position");
}

// A small state machine. Inside quotes, a doubled quote stands for one quote, while commas and
// line breaks are kept as text. Outside quotes, a row ends only at CR LF, and a lone LF stays in
// the field.
std::vector<QStringList> parseCsv(const QByteArray& text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.append(QString::fromUtf8(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.append(QString::fromUtf8(field));
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Text that stops mid-row leaves something in field or row. That is reported, and the
    // unfinished row is dropped.
    EXPECT_TRUE(field.isEmpty() && row.isEmpty()) << "the CSV text does not end with CR LF";
    return rows;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which a caller cannot tell from an empty
    // file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT in a void helper ends only this function. The calling test goes on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

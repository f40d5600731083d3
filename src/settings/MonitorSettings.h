#pragma once

#include "settings/SettingKeys.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <optional>

class SettingsStore;

/// A key of the settings file that should hold a whole number but holds something else, and
/// the value used in its place.
struct UnreadableNumber
{
    SettingId id;
    QString found; ///< the key's text in the file
    QString used;  ///< the value used instead: the key's initial value
};

/// The working copy of the settings: exactly what each control of the main window holds
/// (text fields as text, lists as lines, check boxes as flags). The window binds its
/// controls to it; the monitor reads it afresh each time it needs a value. Every change is
/// written through to the settings file at once, in the form the key is stored in.
///
/// Lives on the user-interface thread. Only retryWaitMs() may be read from other threads.
class MonitorSettings : public QObject
{
    Q_OBJECT

public:
    /// Starts with every key's initial value; writes go to "store".
    explicit MonitorSettings(SettingsStore& store, QObject* parent = nullptr);

    /// Read-only: load() and reload() write nothing back and the setters change the values in
    /// memory only, so the settings file is never written. For a front end without controls.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool readOnly() const { return m_readOnly; }

    /// Takes every key the store holds, in the key table's order, as its control shows it,
    /// and writes back what the control's change handler would write (a list in the list
    /// form, "Check Interval" within its bounds, ...) where that differs from the file. No
    /// change signal is emitted. Returns the first write failure; the values are kept anyway.
    std::optional<QString> load();
    /// Whether the key was in the settings file when load() ran.
    bool loaded(SettingId id) const;
    /// The number keys whose text load() could not read as a whole number, in load order.
    /// Each one holds its initial value instead, and the file keeps its text until the field
    /// is changed: a mistyped number is never acted on, and never silently replaced.
    const QList<UnreadableNumber>& unreadableNumbers() const { return m_unreadableNumbers; }
    /// Takes the store's keys again (after it read its file anew) as load() does; a key that
    /// is no longer there goes back to its initial value. Emits changed() for every value that
    /// differs from before. Returns the first write failure, as load().
    std::optional<QString> reload();

    /// The text of a text, integer-as-text or "Check Interval" field.
    QString text(SettingId id) const;
    /// The lines of a list.
    QStringList lines(SettingId id) const;
    /// The state of a check box.
    bool flag(SettingId id) const;
    /// "Form Height" or "VCL".
    int integer(SettingId id) const;

    /// Whether the settings hold an SNMP secret: an SNMPv3 password or an SNMP sensor line (its
    /// community). The settings file is then kept readable and writable by its owner only.
    bool holdsSnmpSecret() const;

    /// The check interval in seconds: the field's text as a whole number, kept within its
    /// bounds, 10 when the text is not a whole number.
    int checkInterval() const;
    /// The wait after a failed attempt in milliseconds, kept equal to the "Wait" field.
    qint64 retryWaitMs() const { return m_retryWaitMs.load(); }

    /// Sets a text field and writes its key. Throws SettingsWriteError when the file
    /// cannot be written; the new value is kept in memory either way.
    void setText(SettingId id, const QString& text);
    /// Sets a list and writes its key in the list form; throws as setText().
    void setLines(SettingId id, const QStringList& lines);
    /// Sets a list as setLines() does, but leaves the writing to writeDeferred() (or to the
    /// next setLines() of the same list): for a run of changes that would otherwise rewrite the
    /// whole file at each one. The change signal comes at once.
    void setLinesDeferred(SettingId id, const QStringList& lines);
    /// Whether a list set through setLinesDeferred() waits to be written.
    bool hasDeferredWrites() const;
    /// Writes every list that waits, in one save. Throws SettingsWriteError as setLines(); the
    /// lists then keep waiting.
    void writeDeferred();
    /// Forgets the lists that wait: the file keeps what it holds, memory the new values.
    void dropDeferredWrites();
    /// Sets a check box and writes "True" or "False" ("1" or "0" for a switch); throws as
    /// setText().
    void setFlag(SettingId id, bool value);
    /// Sets "Form Height" or "VCL" and writes it; throws as setText().
    void setInteger(SettingId id, int value);

Q_SIGNALS:
    /// A value changed (emitted before the file is written).
    void changed(SettingId id);

private:
    void setInitialValues();
    void store(SettingId id, const QString& storedText);
    void storeInteger(SettingId id, int value);
    void save();
    void keepSecretsPrivate() const;
    std::optional<QString> loadKey(const SettingKey& key, const QString& stored);

    static constexpr std::size_t KeyCount = std::size_t(SettingId::MailCaFile) + 1;

    SettingsStore& m_store;
    std::array<QString, KeyCount> m_texts;
    std::array<QStringList, KeyCount> m_lines;
    std::array<bool, KeyCount> m_flags{};
    std::array<int, KeyCount> m_integers{};
    std::array<bool, KeyCount> m_loaded{};
    // The lists set through setLinesDeferred() and not written since.
    std::array<bool, KeyCount> m_deferred{};
    QList<UnreadableNumber> m_unreadableNumbers;
    std::atomic<qint64> m_retryWaitMs;
    bool m_readOnly = false;
};

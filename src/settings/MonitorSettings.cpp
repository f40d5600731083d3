#include "settings/MonitorSettings.h"

#include "settings/ListCodec.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWriteError.h"
#include "settings/SettingValues.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

std::size_t slot(SettingId id)
{
    return std::size_t(id);
}

// The keys whose fields hold a whole number that the checks, the dialer or the countdown use.
bool holdsNumber(SettingId id)
{
    switch (id) {
    case SettingId::AlarmTemperature:
    case SettingId::CheckInterval:
    case SettingId::Timeout:
    case SettingId::Retry:
    case SettingId::Wait:
    case SettingId::CallDuration:
    case SettingId::PingInterval:
        return true;
    default:
        return false;
    }
}

// A key's initial value as its field shows it.
QString initialText(const SettingKey& key)
{
    if (const auto* s = std::get_if<QString>(&key.initial))
        return *s;
    if (const auto* n = std::get_if<int>(&key.initial))
        return QString::number(*n);
    return QString();
}

} // namespace

MonitorSettings::MonitorSettings(SettingsStore& store, QObject* parent)
    : QObject(parent), m_store(store)
{
    setInitialValues();
}

void MonitorSettings::setInitialValues()
{
    m_texts = {};
    m_lines = {};
    m_flags = {};
    m_integers = {};
    m_loaded = {};
    m_unreadableNumbers.clear();
    for (const SettingKey& key : settingKeys()) {
        const std::size_t i = slot(key.id);
        if (const auto* s = std::get_if<QString>(&key.initial))
            m_texts[i] = *s;
        else if (const auto* n = std::get_if<int>(&key.initial))
            m_texts[i] = QString::number(*n), m_integers[i] = *n;
        else if (const auto* b = std::get_if<bool>(&key.initial))
            m_flags[i] = *b;
        else if (const auto* l = std::get_if<QStringList>(&key.initial))
            m_lines[i] = *l;
    }
    m_retryWaitMs = retryWaitMsFromText(m_texts[slot(SettingId::Wait)]);
}

std::optional<QString> MonitorSettings::load()
{
    std::optional<QString> firstFailure;
    for (const SettingKey& key : settingKeys()) {
        if (!m_store.hasKey(SettingsSection, key.name))
            continue;
        m_loaded[slot(key.id)] = true;
        const auto failure = loadKey(key, m_store.readString(SettingsSection, key.name));
        if (failure && !firstFailure)
            firstFailure = failure;
    }
    m_retryWaitMs = retryWaitMsFromText(m_texts[slot(SettingId::Wait)]);
    // A file that the user gave an SNMP secret by hand is made private at once.
    keepSecretsPrivate();
    return firstFailure;
}

bool MonitorSettings::loaded(SettingId id) const
{
    return m_loaded[slot(id)];
}

std::optional<QString> MonitorSettings::reload()
{
    const auto texts = m_texts;
    const auto lines = m_lines;
    const auto flags = m_flags;
    const auto integers = m_integers;
    // The file read anew holds what counts now.
    m_deferred.fill(false);
    setInitialValues();
    const std::optional<QString> failure = load();
    for (const SettingKey& key : settingKeys()) {
        const std::size_t i = slot(key.id);
        if (m_texts[i] != texts[i] || m_lines[i] != lines[i] || m_flags[i] != flags[i] ||
            m_integers[i] != integers[i])
            Q_EMIT changed(key.id);
    }
    return failure;
}

// One key: the value as its control takes it, then the handler's write-back. A write that
// would leave the file as it is, is left out.
std::optional<QString> MonitorSettings::loadKey(const SettingKey& key, const QString& stored)
{
    const std::size_t i = slot(key.id);
    if (holdsNumber(key.id) && !integerFromText(stored)) {
        // Neither acted on nor written back: the field shows its initial value and the file
        // keeps what the user wrote, until the field is changed.
        const QString used = initialText(key);
        m_texts[i] = used;
        if (key.id == SettingId::CheckInterval)
            m_integers[i] = used.toInt();
        m_unreadableNumbers.append({key.id, stored, used});
        return std::nullopt;
    }
    std::optional<QString> writeBack;
    switch (key.form) {
    case SettingForm::Text:
        m_texts[i] = stored;
        break;
    case SettingForm::IntegerText: {
        // Shown as the whole number it is ("+26" or "0x1A" as 26), the form the checks read.
        const QString number = QString::number(*integerFromText(stored));
        m_texts[i] = number;
        writeBack = number;
        break;
    }
    case SettingForm::Integer: {
        const int value = m_store.readInteger(SettingsSection, key.name, key.readDefault);
        if (key.id == SettingId::CheckInterval) {
            const int seconds = std::clamp(value, CheckIntervalMinimum, CheckIntervalMaximum);
            m_texts[i] = QString::number(seconds);
            m_integers[i] = seconds;
            writeBack = m_texts[i];
        } else {
            m_integers[i] = value;
            // Choosing the second theme at start writes it again; the height is only read.
            if (key.id == SettingId::Theme && value == 1)
                writeBack = QString::number(value);
        }
        break;
    }
    case SettingForm::Flag: {
        const bool initial = std::get<bool>(key.initial);
        m_flags[i] = flagFromText(stored, initial);
        if (m_flags[i] != initial)
            writeBack = flagText(m_flags[i]);
        break;
    }
    case SettingForm::Switch:
        // Taken as it stands: "1" turns it on, and the file keeps whatever it holds.
        m_flags[i] = switchFromText(stored);
        break;
    case SettingForm::List:
        m_lines[i] = decodeList(stored);
        writeBack = encodeList(m_lines[i]);
        break;
    }
    if (!writeBack || *writeBack == stored || m_readOnly)
        return std::nullopt;
    try {
        store(key.id, *writeBack);
    } catch (const SettingsWriteError& error) {
        return error.message();
    }
    return std::nullopt;
}

QString MonitorSettings::text(SettingId id) const
{
    return m_texts[slot(id)];
}

QStringList MonitorSettings::lines(SettingId id) const
{
    return m_lines[slot(id)];
}

bool MonitorSettings::flag(SettingId id) const
{
    return m_flags[slot(id)];
}

int MonitorSettings::integer(SettingId id) const
{
    return m_integers[slot(id)];
}

int MonitorSettings::checkInterval() const
{
    return std::min(checkIntervalToWrite(text(SettingId::CheckInterval)), CheckIntervalMaximum);
}

void MonitorSettings::setText(SettingId id, const QString& text)
{
    m_texts[slot(id)] = text;
    if (id == SettingId::Wait)
        m_retryWaitMs = retryWaitMsFromText(text);
    Q_EMIT changed(id);
    switch (id) {
    case SettingId::AlarmTemperature:
    case SettingId::CallDuration:
        storeInteger(id, integerOrZero(text));
        break;
    case SettingId::CheckInterval:
        storeInteger(id, checkIntervalToWrite(text));
        break;
    default:
        store(id, text);
        break;
    }
}

void MonitorSettings::setLines(SettingId id, const QStringList& lines)
{
    m_lines[slot(id)] = lines;
    m_deferred[slot(id)] = false;
    Q_EMIT changed(id);
    store(id, encodeList(lines));
}

void MonitorSettings::setLinesDeferred(SettingId id, const QStringList& lines)
{
    m_lines[slot(id)] = lines;
    m_deferred[slot(id)] = !m_readOnly;
    Q_EMIT changed(id);
}

bool MonitorSettings::hasDeferredWrites() const
{
    return std::find(m_deferred.begin(), m_deferred.end(), true) != m_deferred.end();
}

void MonitorSettings::writeDeferred()
{
    if (!hasDeferredWrites())
        return;
    for (const SettingKey& key : settingKeys())
        if (m_deferred[slot(key.id)])
            m_store.writeString(SettingsSection, key.name, encodeList(m_lines[slot(key.id)]));
    m_store.save();
    m_deferred.fill(false);
}

void MonitorSettings::dropDeferredWrites()
{
    m_deferred.fill(false);
}

void MonitorSettings::setFlag(SettingId id, bool value)
{
    m_flags[slot(id)] = value;
    Q_EMIT changed(id);
    store(id, settingKey(id).form == SettingForm::Switch ? switchText(value) : flagText(value));
}

void MonitorSettings::setInteger(SettingId id, int value)
{
    m_integers[slot(id)] = value;
    Q_EMIT changed(id);
    storeInteger(id, value);
}

void MonitorSettings::store(SettingId id, const QString& storedText)
{
    if (m_readOnly)
        return;
    m_store.writeString(SettingsSection, settingName(id), storedText);
    save();
}

void MonitorSettings::storeInteger(SettingId id, int value)
{
    if (m_readOnly)
        return;
    m_store.writeInteger(SettingsSection, settingName(id), value);
    save();
}

// The new file takes the old one's permissions: an old file that is made private first never
// shows a secret to others, not even while it is being replaced. A file that did not exist yet
// is made private as soon as it is there.
void MonitorSettings::save()
{
    keepSecretsPrivate();
    m_store.save();
    keepSecretsPrivate();
}

bool MonitorSettings::holdsSnmpSecret() const
{
    if (!text(SettingId::SnmpAuthPassword).isEmpty() ||
        !text(SettingId::SnmpPrivacyPassword).isEmpty())
        return true;
    // Every SNMP sensor line counts, whether or not it names its community: "public" is a
    // community too.
    for (const QString& line : lines(SettingId::AcDevices))
        if (line.trimmed().startsWith(QStringLiteral("snmp://"), Qt::CaseInsensitive))
            return true;
    return false;
}

void MonitorSettings::keepSecretsPrivate() const
{
    const QString path = m_store.filePath();
    if (m_readOnly || path.isEmpty() || !holdsSnmpSecret() || !QFileInfo::exists(path))
        return;
    constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
    if (QFile::permissions(path) != OwnerOnly)
        QFile::setPermissions(path, OwnerOnly);
}

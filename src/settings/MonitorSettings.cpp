#include "settings/MonitorSettings.h"

#include "settings/ListCodec.h"
#include "settings/SettingsStore.h"
#include "settings/SettingValues.h"

#include <algorithm>

namespace {

std::size_t slot(SettingId id)
{
    return std::size_t(id);
}

} // namespace

MonitorSettings::MonitorSettings(SettingsStore& store, QObject* parent)
    : QObject(parent), m_store(store)
{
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
    Q_EMIT changed(id);
    store(id, encodeList(lines));
}

void MonitorSettings::setFlag(SettingId id, bool value)
{
    m_flags[slot(id)] = value;
    Q_EMIT changed(id);
    store(id, flagText(value));
}

void MonitorSettings::setInteger(SettingId id, int value)
{
    m_integers[slot(id)] = value;
    Q_EMIT changed(id);
    storeInteger(id, value);
}

void MonitorSettings::store(SettingId id, const QString& storedText)
{
    m_store.writeString(SettingsSection, settingName(id), storedText);
    m_store.save();
}

void MonitorSettings::storeInteger(SettingId id, int value)
{
    m_store.writeInteger(SettingsSection, settingName(id), value);
    m_store.save();
}

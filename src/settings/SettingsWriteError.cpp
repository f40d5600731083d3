/*
 * Builds the error, keeping its message as standard text and QString.
 */
#include "settings/SettingsWriteError.h"

SettingsWriteError::SettingsWriteError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

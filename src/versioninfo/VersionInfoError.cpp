#include "versioninfo/VersionInfoError.h"

namespace {

std::string describe(const QString& message, const QString& detail)
{
    if (detail.isEmpty())
        return message.toStdString();
    return (message + QStringLiteral(": ") + detail).toStdString();
}

} // namespace

VersionInfoError::VersionInfoError(int code, const QString& detail)
    : std::runtime_error(describe(qt_error_string(code), detail)), m_code(code),
      m_message(qt_error_string(code)), m_detail(detail)
{
}

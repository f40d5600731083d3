#include "versioninfo/VersionInfoError.h"

// The base Error carries the system's message text for the code, from qt_error_string.
VersionInfoError::VersionInfoError(int code, const QString& detail)
    : Error(qt_error_string(code)), m_code(code), m_detail(detail)
{
}

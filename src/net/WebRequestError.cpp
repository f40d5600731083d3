/*
 * Builds the exception from a message, keeping it as standard exception text and as a QString.
 */
#include "net/WebRequestError.h"

WebRequestError::WebRequestError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

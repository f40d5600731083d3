#pragma once

#include "base/Error.h"

// Raised when the settings file cannot be written; the message names the file and the
// operating system's reason and is meant to be shown to the user as it stands.
class SettingsWriteError : public Error
{
public:
    using Error::Error;
};

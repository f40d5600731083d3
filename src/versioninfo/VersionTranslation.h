#pragma once

#include <QtGlobal>

// One entry of a version block's translation table.
struct VersionTranslation
{
    quint16 language = 0;
    quint16 codePage = 0;

    friend bool operator==(const VersionTranslation&, const VersionTranslation&) = default;
};

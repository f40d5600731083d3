#pragma once

#include <QtGlobal>

// The fixed part of a version block (VS_FIXEDFILEINFO), thirteen 32-bit words.
struct VersionFixedInfo
{
    static constexpr quint32 Signature = 0xFEEF04BD;
    static constexpr qsizetype Size = 52;

    quint32 signature = Signature;
    quint32 strucVersion = 0x00010000;
    quint32 fileVersionMS = 0;
    quint32 fileVersionLS = 0;
    quint32 productVersionMS = 0;
    quint32 productVersionLS = 0;
    quint32 fileFlagsMask = 0x3F;
    quint32 fileFlags = 0;
    quint32 fileOS = 0x00040004; // VOS_NT_WINDOWS32
    quint32 fileType = 1;        // VFT_APP
    quint32 fileSubtype = 0;
    quint32 fileDateMS = 0;
    quint32 fileDateLS = 0;
};

#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// One node of a parsed version block: its key, its raw value and its children.
struct VersionNode
{
    QString key;
    // wType: true for text values (wValueLength counts UTF-16 units), false for binary.
    bool text = false;
    // The value's bytes as stored (UTF-16LE for text).
    QByteArray value;
    std::vector<VersionNode> children;
};

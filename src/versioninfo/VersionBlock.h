#pragma once

#include "versioninfo/VersionFixedInfo.h"
#include "versioninfo/VersionNode.h"
#include "versioninfo/VersionTranslation.h"

#include <optional>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

// A parsed VS_VERSIONINFO block with the queries the version reader needs. Parsing checks
// the whole block up front, so queries afterwards never fail on a malformed block.
class VersionBlock
{
public:
    /// Nodes nested deeper than this are refused (a genuine block has four levels).
    static constexpr int MaxDepth = 16;

    /// Parses a block (bytes past the root's length are ignored); throws VersionInfoError
    /// (EBADMSG) when it is truncated or inconsistent.
    static VersionBlock parse(QByteArrayView bytes);

    /// The root node "VS_VERSION_INFO".
    const VersionNode& root() const { return m_root; }
    /// The node at a backslash-separated path such as "\StringFileInfo\040904E4\CompanyName",
    /// keys compared without case, empty components ignored ("\" is the root); nullptr if absent.
    const VersionNode* find(QStringView subBlock) const;
    /// The value at a path read as zero-terminated UTF-16 text; nullopt if the path is absent.
    std::optional<QString> text(QStringView subBlock) const;
    /// The fixed part; nullopt when the block has none.
    std::optional<VersionFixedInfo> fixedInfo() const { return m_fixedInfo; }
    /// The entries of "\VarFileInfo\Translation"; empty when it is absent or empty.
    QList<VersionTranslation> translations() const;

private:
    VersionNode m_root;
    std::optional<VersionFixedInfo> m_fixedInfo;
};

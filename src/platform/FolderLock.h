#pragma once

#include <QString>

#include <chrono>

/// An advisory lock on a folder, held while it is in scope. Two copies of the program may run
/// on one data folder (a user starts a second one; the periodic restart overlaps two for a
/// moment): each read-modify-write of a shared file in the folder runs under this lock, so one
/// copy never replaces what the other has just written. The folder, not the file, is locked,
/// because whole-file writes replace the file by a rename.
class FolderLock
{
public:
    /// Locks "folder", waiting up to "wait" for a copy that holds it. When the lock cannot be
    /// had (no such folder, a copy that holds it for longer), the caller goes on unlocked:
    /// writing the file unlocked is better than not writing it at all.
    explicit FolderLock(const QString& folder,
                        std::chrono::milliseconds wait = std::chrono::seconds(5));
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    /// Whether the lock is held.
    bool held() const { return m_handle >= 0; }

private:
    int m_handle = -1;
};

#pragma once

#include <QString>

/// Makes a folder that cannot be written, for the calling thread and the threads it starts
/// while the folder is so, without changing it for anyone else; writable again on request.
/// As root, whom no permission stops (CI runs as root), the calling thread moves into a private
/// mount namespace where the folder is bind-mounted onto itself read-only ("Read-only file
/// system"); the thread returns to its own namespace when the object goes. Otherwise the
/// folder's mode is made 0555 ("Permission denied"). A full disk is a small tmpfs mounted over
/// the folder in such a namespace and filled ("No space left on device"): root only, it hides
/// the folder's files while it lasts. Start the workers (and child processes) that are to meet
/// the folder from the calling thread, and let them end before the object goes.
class UnwritableFolder
{
public:
    /// Why writes into the folder fail.
    enum class Cause
    {
        ReadOnly, ///< a read-only mount (root) or mode 0555
        FullDisk, ///< a full tmpfs over the folder (root only)
    };

    /// Makes "folder" unwritable; failure() says whether that worked.
    explicit UnwritableFolder(QString folder, Cause cause = Cause::ReadOnly);
    /// Makes the folder writable again.
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    /// Empty when the folder could be made unwritable; otherwise why not (a reason to skip).
    QString failure() const { return m_failure; }
    /// The system's text for a write into the folder that fails ("Read-only file system").
    QString reason() const;

    /// Makes the folder unwritable (true) or writable (false) again; false when that failed.
    bool setUnwritable(bool unwritable);

private:
    bool useMountNamespace();
    bool mountFullDisk();

    QString m_folder;
    Cause m_cause = Cause::ReadOnly;
    QString m_failure;
    bool m_namespace = false;
    bool m_unwritable = false;
    int m_homeNamespace = -1;
    int m_homeFolder = -1;
    unsigned m_mode = 0;
};

#pragma once

#include <sys/resource.h>

/// Makes every write beyond "bytes" of a file fail (EFBIG), as a full disk does, while in
/// scope; holds for the superuser as well. SIGXFSZ is ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    /// Whether the limit could be set.
    bool active() const { return m_active; }

private:
    rlimit m_saved = {};
    void (*m_savedHandler)(int) = nullptr;
    bool m_active = false;
};

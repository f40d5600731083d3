/*
 * Loads shared libraries through the dynamic loader: open loads one and hands its handle to a
 * caller's resolve callback, which can fetch functions with entryPoint; programScope gives a
 * handle that searches the whole program instead.
 */
#include "platform/RuntimeLibrary.h"

#include <dlfcn.h>

using namespace Qt::Literals::StringLiterals;

namespace RuntimeLibrary {

void* programScope()
{
    return RTLD_DEFAULT;
}

void* entryPoint(void* library, const char* name)
{
    return ::dlsym(library, name);
}

bool open(const char* soName, const std::function<bool(void* library)>& resolve, QString& failure)
{
    // RTLD_NOW binds every symbol at load, so unresolved ones fail here rather than at first call.
    void* library = ::dlopen(soName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        // With no loader message, the failure text is just the library name.
        failure = reason ? QString::fromLocal8Bit(reason) : QString::fromLatin1(soName);
        return false;
    }
    if (!resolve(library)) {
        failure = QString::fromLatin1(soName) + u" lacks a function this program uses"_s;
        return false;
    }
    return true;
}

} // namespace RuntimeLibrary

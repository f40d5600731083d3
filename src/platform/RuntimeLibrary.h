#pragma once

#include <QString>

#include <functional>

// Shared libraries opened for the first use of what they provide rather than when the program
// starts (libcurl, SQLite), and never closed.
namespace RuntimeLibrary {

/// The program's own global scope: the libraries it was linked with.
void* programScope();

/// The entry point "name" of "library" (an open library or programScope()), null when missing.
void* entryPoint(void* library, const char* name);

/// Looks "name" up in "library" into "function"; false when it is missing.
template <typename Function> bool find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(entryPoint(library, name));
    return function != nullptr;
}

/// Opens the library "soName" and hands it to "resolve", which looks up every entry point the
/// program uses. False with the reason in "failure" when the library cannot be opened or
/// "resolve" fails ("SONAME lacks a function this program uses").
bool open(const char* soName, const std::function<bool(void* library)>& resolve, QString& failure);

} // namespace RuntimeLibrary

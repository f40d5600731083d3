#pragma once

#include <QString>

/// Runs this test program again with "mark" set in its environment, "libraryFolder" first in
/// its library path and only the test "test" ("Suite.Name"), and expects that test to pass
/// there. The child registers its test only when it sees "mark", so a library the child must
/// not find (a hollow stand-in) never reaches the parent.
void expectChildTestPasses(const char* mark, const QString& libraryFolder, const QString& test);

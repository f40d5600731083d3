#pragma once

#include <QtGlobal>

/// A TCP port on 127.0.0.1 that nothing listens on right now (0 when none could be found), for
/// a server whose address the test must name before it starts.
quint16 freeLoopbackPort();

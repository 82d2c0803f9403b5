#pragma once

#include <QtGlobal>

#include <sys/types.h>

namespace QApt {

// The uid that owns a local UDP socket bound to `port` on the loopback or
// the wildcard address, read from the kernel's socket tables (a user other
// than root when several share the port); false when there is none.
bool udpSocketOwner(quint16 port, uid_t *owner);

} // namespace QApt

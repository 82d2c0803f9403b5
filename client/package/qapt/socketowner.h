#pragma once

#include <QtGlobal>

#include <sys/types.h>

namespace QApt {

// The uid that owns a local UDP socket bound to `port` on the loopback or
// the wildcard address, read from the kernel's socket tables (a user other
// than root when several share the port); false when there is none.
bool udpSocketOwner(quint16 port, uid_t *owner);

// Whether a datagram that came from local port `port` may speak for the root
// package script: its socket belongs to root or to this process's own user
// (who can already do anything this process can), and no other user's socket
// shares the port. A datagram from any other local user is a forgery.
bool isTrustedReplySender(quint16 port);

} // namespace QApt

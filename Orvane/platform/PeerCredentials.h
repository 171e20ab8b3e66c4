#pragma once

#include <optional>
#include <sys/types.h>

// Who is at the other end of an accepted IPv4 TCP connection on this machine: the user that owns
// the peer's socket, from the kernel's socket table (sock_diag), looked up by the peer's address
// and port. Loopback is shared by every user of the machine, so a local server that serves only
// its own user asks this before it reads a byte.
namespace PeerCredentials {
// None when the kernel does not know the peer's socket (gone already, or not on this machine).
std::optional<uid_t> peerUid(int descriptor);
} // namespace PeerCredentials

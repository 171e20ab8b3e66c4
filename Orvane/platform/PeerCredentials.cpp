#include "Orvane/platform/PeerCredentials.h"

#include <cerrno>
#include <cstdint>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {
struct Endpoints {
    sockaddr_in local{};
    sockaddr_in peer{};
};

std::optional<Endpoints> endpointsOf(int descriptor) {
    Endpoints endpoints;
    socklen_t length = sizeof endpoints.local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&endpoints.local), &length) != 0 ||
        endpoints.local.sin_family != AF_INET)
        return std::nullopt;
    length = sizeof endpoints.peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&endpoints.peer), &length) != 0 ||
        endpoints.peer.sin_family != AF_INET)
        return std::nullopt;
    return endpoints;
}

// The peer's own socket: its source is our peer's address, its destination ours.
inet_diag_req_v2 peerSocketQuery(const Endpoints& endpoints) {
    inet_diag_req_v2 query{};
    query.sdiag_family = AF_INET;
    query.sdiag_protocol = IPPROTO_TCP;
    query.idiag_states = ~0U;
    query.id.idiag_sport = endpoints.peer.sin_port;
    query.id.idiag_dport = endpoints.local.sin_port;
    query.id.idiag_src[0] = endpoints.peer.sin_addr.s_addr;
    query.id.idiag_dst[0] = endpoints.local.sin_addr.s_addr;
    query.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return query;
}

// The netlink socket of this thread's lookups, opened once: opening one per lookup would double
// what each accepted connection costs.
thread_local int diagSocket = -1;

// One exact lookup (no dump): the kernel answers with that socket or with an error, at once.
std::optional<inet_diag_msg> askKernel(const inet_diag_req_v2& query) {
    if (diagSocket < 0)
        diagSocket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diagSocket < 0)
        return std::nullopt;
    static thread_local std::uint32_t sequence = 0;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 query;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = ++sequence;
    request.query = query;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diagSocket, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != ssize_t(sizeof request)) {
        ::close(std::exchange(diagSocket, -1));
        return std::nullopt;
    }
    alignas(nlmsghdr) char answer[8192];
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    // an answer to an earlier lookup that was given up is skipped
    for (int reads = 0; reads < 4; ++reads) {
        const ssize_t received = ::recv(diagSocket, answer, sizeof answer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0 || !NLMSG_OK(header, size_t(received)))
            break;
        if (header->nlmsg_seq != sequence)
            continue;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt; // the kernel knows no such socket
        return *static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    }
    ::close(std::exchange(diagSocket, -1));
    return std::nullopt;
}
} // namespace

std::optional<uid_t> PeerCredentials::peerUid(int descriptor) {
    const std::optional<Endpoints> endpoints = endpointsOf(descriptor);
    if (!endpoints)
        return std::nullopt;
    const inet_diag_req_v2 query = peerSocketQuery(*endpoints);
    const std::optional<inet_diag_msg> socket = askKernel(query);
    // only a live connected socket names its owner: a closed one (time-wait) reports user 0,
    // and a lookup that fell through to a listener on the peer's port is someone else
    if (!socket || socket->idiag_state == TCP_TIME_WAIT || socket->idiag_state == TCP_LISTEN ||
        socket->id.idiag_sport != query.id.idiag_sport ||
        socket->id.idiag_dport != query.id.idiag_dport ||
        socket->id.idiag_dst[0] != query.id.idiag_dst[0])
        return std::nullopt;
    return uid_t(socket->idiag_uid);
}

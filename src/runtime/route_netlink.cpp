#include "runtime/route_netlink.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quenvarel {
namespace {

// Messages, attributes and next hops are all padded to 4 bytes.
constexpr std::size_t align4(std::size_t length) {
    return (length + 3) & ~std::size_t{3};
}

// Reads without assuming alignment: datagrams are untrusted bytes here.
template <class T>
std::optional<T> readAt(std::span<const std::byte> bytes, std::size_t offset = 0) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return std::nullopt;
    }
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

std::span<const std::byte> tailFrom(std::span<const std::byte> bytes, std::size_t offset) {
    return offset < bytes.size() ? bytes.subspan(offset) : std::span<const std::byte>{};
}

// Calls `visit(type, value)` for each attribute; false when one claims more bytes than there are.
template <class Visit>
bool forEachAttribute(std::span<const std::byte> attributes, Visit visit) {
    std::size_t offset = 0;
    while (offset + sizeof(rtattr) <= attributes.size()) {
        const auto header = *readAt<rtattr>(attributes, offset);
        if (header.rta_len < sizeof(rtattr) || header.rta_len > attributes.size() - offset) {
            return false;
        }
        visit(header.rta_type & NLA_TYPE_MASK,
              attributes.subspan(offset + sizeof(rtattr), header.rta_len - sizeof(rtattr)));
        offset += align4(header.rta_len);
    }
    return true;
}

std::optional<LinkFacts> parseLink(std::span<const std::byte> payload) {
    const auto info = readAt<ifinfomsg>(payload);
    if (!info) {
        return std::nullopt;
    }
    const unsigned flags = info->ifi_flags;
    return LinkFacts{
        .index = info->ifi_index,
        .isLoopback = (flags & IFF_LOOPBACK) != 0,
        .isUp = (flags & IFF_UP) != 0,
        // IFF_RUNNING is the operational state: without it a link with carrier is still dormant.
        .hasCarrier = (flags & IFF_LOWER_UP) != 0 && (flags & IFF_RUNNING) != 0,
    };
}

// The next hops of a multipath route; a dead one is left out.
bool appendNextHopLinks(std::span<const std::byte> nextHops, QList<int>& links) {
    std::size_t offset = 0;
    while (offset + sizeof(rtnexthop) <= nextHops.size()) {
        const auto hop = *readAt<rtnexthop>(nextHops, offset);
        if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > nextHops.size() - offset) {
            return false;
        }
        if ((hop.rtnh_flags & RTNH_F_DEAD) == 0) {
            links.append(hop.rtnh_ifindex);
        }
        offset += align4(hop.rtnh_len);
    }
    return true;
}

std::optional<RouteFacts> parseRoute(std::span<const std::byte> payload) {
    const auto message = readAt<rtmsg>(payload);
    if (!message) {
        return std::nullopt;
    }
    RouteFacts route{
        .family = message->rtm_family,
        .table = message->rtm_table,
        .type = message->rtm_type,
        .prefixLength = message->rtm_dst_len,
    };
    bool wellFormed = true;
    const bool attributesFit =
        forEachAttribute(tailFrom(payload, align4(sizeof(rtmsg))), [&](unsigned type, auto value) {
            switch (type) {
            case RTA_TABLE: // the full table id; rtm_table only holds ids below 256
                if (const auto table = readAt<std::uint32_t>(value)) {
                    route.table = *table;
                }
                break;
            case RTA_OIF:
                if (const auto link = readAt<std::int32_t>(value)) {
                    route.outputLinks.append(*link);
                }
                break;
            case RTA_MULTIPATH:
                wellFormed = appendNextHopLinks(value, route.outputLinks) && wellFormed;
                break;
            default:
                break;
            }
        });
    if (!attributesFit || !wellFormed) {
        return std::nullopt;
    }
    return route;
}

// Kernel dump datagrams stay well below this.
constexpr std::size_t kDatagramCapacity = 64 * 1024;

template <class Body>
bool sendDumpRequest(int fd, std::uint16_t type, Body body) {
    struct {
        nlmsghdr header;
        Body body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = type;
    request.body = body;
    // To the socket's peer: the kernel, which is then also the only sender it accepts.
    const auto sent = ::send(fd, &request, request.header.nlmsg_len, MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(request.header.nlmsg_len);
}

} // namespace

NetlinkBatch collectNetworkPathFacts(std::span<const std::byte> datagram, NetworkPathFacts& facts) {
    std::size_t offset = 0;
    while (offset < datagram.size()) {
        const auto header = readAt<nlmsghdr>(datagram, offset);
        if (!header || header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > datagram.size() - offset) {
            return NetlinkBatch::failed;
        }
        const auto payload =
            datagram.subspan(offset + sizeof(nlmsghdr), header->nlmsg_len - sizeof(nlmsghdr));
        if (header->nlmsg_flags & NLM_F_DUMP_INTR) {
            return NetlinkBatch::interrupted;
        }
        switch (header->nlmsg_type) {
        case NLMSG_DONE: {
            const auto status = readAt<std::int32_t>(payload);
            if (status && *status < 0) {
                return NetlinkBatch::failed;
            }
            return NetlinkBatch::complete;
        }
        case NLMSG_ERROR: {
            const auto error = readAt<std::int32_t>(payload);
            if (!error || *error != 0) { // 0 would be an acknowledgement
                return NetlinkBatch::failed;
            }
            break;
        }
        case RTM_NEWLINK: {
            const auto link = parseLink(payload);
            if (!link) {
                return NetlinkBatch::failed;
            }
            facts.links.append(*link);
            break;
        }
        case RTM_NEWROUTE: {
            const auto route = parseRoute(payload);
            if (!route) {
                return NetlinkBatch::failed;
            }
            if (route->family == AF_INET || route->family == AF_INET6) {
                facts.routes.append(*route);
            }
            break;
        }
        default:
            break;
        }
        offset += align4(header->nlmsg_len);
    }
    return NetlinkBatch::incomplete;
}

int openRouteDumpSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    // Connected to the kernel, the socket takes no unicast from anyone else.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

NetworkPathReading::NetworkPathReading(int socket) : m_fd(socket), m_buffer(kDatagramCapacity) {}

NetworkPathReading::~NetworkPathReading() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool NetworkPathReading::start() {
    ifinfomsg links{};
    links.ifi_family = AF_UNSPEC;
    return m_fd >= 0 && sendDumpRequest(m_fd, RTM_GETLINK, links);
}

NetlinkBatch NetworkPathReading::receive() {
    // Bounded, so the event loop gets its turns during a long dump: what is left keeps the socket
    // readable.
    constexpr int kMostDatagramsAtOnce = 32;
    for (int read = 0; read < kMostDatagramsAtOnce; ++read) {
        const auto received = ::recv(m_fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return NetlinkBatch::incomplete; // the rest comes when the socket is readable again
        }
        if (received <= 0 || static_cast<std::size_t>(received) > m_buffer.size()) {
            return NetlinkBatch::failed; // an error, the peer gone, or a datagram cut short
        }
        const std::span<const std::byte> datagram(m_buffer.data(), static_cast<std::size_t>(received));
        const auto progress = collectNetworkPathFacts(datagram, m_facts);
        if (progress == NetlinkBatch::incomplete) {
            continue;
        }
        if (progress != NetlinkBatch::complete || m_routesAsked) {
            return progress;
        }
        // The links are in: the routes next, over the same socket.
        rtmsg routes{};
        routes.rtm_family = AF_UNSPEC; // IPv4 and IPv6 alike
        if (!sendDumpRequest(m_fd, RTM_GETROUTE, routes)) {
            return NetlinkBatch::failed;
        }
        m_routesAsked = true;
    }
    return NetlinkBatch::incomplete;
}

RouteChangeSubscription::RouteChangeSubscription()
    : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (m_fd < 0) {
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RouteChangeSubscription::~RouteChangeSubscription() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void RouteChangeSubscription::discardPending() {
    if (m_fd < 0) {
        return;
    }
    // Bounded, so a flood of changes cannot hold the main thread: what is left makes the socket
    // readable again.
    constexpr int kMostReadsAtOnce = 256;
    std::byte buffer[8192];
    for (int read = 0; read < kMostReadsAtOnce; ++read) {
        const auto received = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT | MSG_TRUNC);
        if (received >= 0 || errno == EINTR || errno == ENOBUFS) {
            continue; // ENOBUFS: notifications were lost; the reading that follows covers them
        }
        return; // EAGAIN: nothing more waits
    }
}

} // namespace quenvarel

#pragma once

// The kernel's routing tables over rtnetlink: reading the links and routes of this network namespace,
// and a socket told of every change to them.

#include "runtime/network_path.h"

#include <cstddef>
#include <optional>
#include <span>

namespace quenvarel {

enum class NetlinkBatch {
    incomplete,  // more datagrams of the dump follow
    complete,    // the dump ended in this datagram
    interrupted, // the tables changed during the dump, so its parts may not agree: read it again
    failed,      // an error answer or a malformed message
};

// Adds the links and the IPv4/IPv6 routes carried by one datagram of a routing dump to `facts`.
NetlinkBatch collectNetworkPathFacts(std::span<const std::byte> datagram, NetworkPathFacts& facts);

// The links and routes of this network namespace as the kernel lists them now; absent when the kernel
// cannot be asked or does not answer in full.
std::optional<NetworkPathFacts> readNetworkPathFacts();

// A routing socket subscribed to changes of links and of IPv4 and IPv6 routes. The notifications only
// say that something changed: the monitor reads the tables again rather than applying them, so none
// can be missed or applied out of order.
class RouteChangeSubscription {
public:
    RouteChangeSubscription();
    ~RouteChangeSubscription();
    RouteChangeSubscription(const RouteChangeSubscription&) = delete;
    RouteChangeSubscription& operator=(const RouteChangeSubscription&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Readable whenever a notification waits; never blocks.
    int fileDescriptor() const { return m_fd; }
    // Reads away the notifications that wait, including a lost-notifications error after an overflow.
    void discardPending();

private:
    int m_fd = -1;
};

} // namespace quenvarel

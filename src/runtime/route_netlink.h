#pragma once

// The kernel's routing tables over rtnetlink: reading the links and routes of this network namespace
// without waiting for the answer, and a socket told of every change to them.

#include "runtime/network_path.h"

#include <cstddef>
#include <span>
#include <vector>

namespace quenvarel {

enum class NetlinkBatch {
    incomplete,  // more datagrams of the dump follow
    complete,    // the dump ended in this datagram
    interrupted, // the tables changed during the dump, so its parts may not agree: read it again
    failed,      // an error answer or a malformed message
};

// Adds the links and the IPv4/IPv6 routes carried by one datagram of a routing dump to `facts`.
NetlinkBatch collectNetworkPathFacts(std::span<const std::byte> datagram, NetworkPathFacts& facts);

// A socket for one reading of the links and routes of this network namespace: rtnetlink, non-blocking,
// connected to the kernel. -1 when none can be opened.
int openRouteDumpSocket();

// One reading of the links and routes, over a socket of its own: it asks for the links, then for the
// routes, and takes the answers as they arrive. Nothing here waits for the kernel; whoever drives it
// calls `receive` each time the socket is readable.
class NetworkPathReading {
public:
    // Takes ownership of `socket`: a connected datagram socket whose peer answers the way the kernel does
    // (openRouteDumpSocket, or a test standing in for the kernel). -1 makes a reading that cannot start.
    explicit NetworkPathReading(int socket);
    ~NetworkPathReading();
    NetworkPathReading(const NetworkPathReading&) = delete;
    NetworkPathReading& operator=(const NetworkPathReading&) = delete;

    int fileDescriptor() const { return m_fd; }
    // Asks for the links; false when the question cannot be sent.
    bool start();
    // Takes the answers that wait. Incomplete: more is to come once the socket is readable again;
    // complete: `facts` holds both tables; interrupted or failed: this reading is over without them.
    NetlinkBatch receive();
    const NetworkPathFacts& facts() const { return m_facts; }

private:
    int m_fd;
    bool m_routesAsked = false;
    NetworkPathFacts m_facts;
    std::vector<std::byte> m_buffer;
};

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

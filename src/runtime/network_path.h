#pragma once

// What the kernel's routing tables say about the network path, reduced to the facts that decide
// whether the machine can reach beyond itself, and the rule that decides it.

#include <QList>

namespace quenvarel {

struct LinkFacts {
    int index = 0;
    bool isLoopback = false;
    bool isUp = false;       // administratively up
    bool hasCarrier = false; // lower layer up and operational (not dormant, e.g. Wi-Fi still authenticating)

    bool operator==(const LinkFacts&) const = default;
};

struct RouteFacts {
    int family = 0;              // AF_INET or AF_INET6
    unsigned table = 0;          // RT_TABLE_MAIN for the main table
    unsigned type = 0;           // RTN_UNICAST for a route that forwards; RTN_UNREACHABLE etc. do not
    int prefixLength = 0;        // 0 for a default route
    QList<int> outputLinks = {}; // the link of each next hop

    bool operator==(const RouteFacts&) const = default;
};

struct NetworkPathFacts {
    QList<LinkFacts> links;
    QList<RouteFacts> routes;
};

// A usable path: a unicast default route (IPv4 or IPv6) in the main table whose next hop leaves over a
// link that is not loopback, is up and has carrier.
bool hasUsablePath(const NetworkPathFacts& facts);

} // namespace quenvarel

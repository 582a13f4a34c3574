// When the kernel's links and routes make a usable path, and how NetworkManager's reachability reads.

#include "runtime/network_monitor.h"
#include "runtime/network_path.h"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

using namespace quenvarel;

namespace {

constexpr int kLoopbackIndex = 1;
constexpr int kEthernetIndex = 2;
constexpr int kWifiIndex = 3;

// Up and with carrier, so only isLoopback can rule it out.
const LinkFacts kLoopback{.index = kLoopbackIndex, .isLoopback = true, .isUp = true, .hasCarrier = true};
const LinkFacts kEthernet{.index = kEthernetIndex, .isUp = true, .hasCarrier = true};
// Shares its index with kEthernet and kEthernetDown. Routes name links by index, so a case lists
// at most one of the three.
const LinkFacts kEthernetWithoutCarrier{.index = kEthernetIndex, .isUp = true, .hasCarrier = false};
const LinkFacts kEthernetDown{.index = kEthernetIndex, .isUp = false, .hasCarrier = false};
const LinkFacts kWifi{.index = kWifiIndex, .isUp = true, .hasCarrier = true};
const LinkFacts kWifiDown{.index = kWifiIndex, .isUp = false, .hasCarrier = false};

// A prefix length of 0 matches every destination, which makes the route a default one. Table and
// type are fixed to values that can be usable, so a case built with this helper turns on its
// links.
RouteFacts defaultRoute(int family, QList<int> links) {
    return {.family = family,
            .table = RT_TABLE_MAIN,
            .type = RTN_UNICAST,
            .prefixLength = 0,
            .outputLinks = links};
}

// Differs from an IPv4 defaultRoute over the same link only in its prefix length of 24, so a case
// that has just this route fails for want of a default one.
RouteFacts subnetRoute(int link) {
    return {.family = AF_INET,
            .table = RT_TABLE_MAIN,
            .type = RTN_UNICAST,
            .prefixLength = 24,
            .outputLinks = {link}};
}

struct PathCase {
    const char* name;
    NetworkPathFacts facts;
    bool usable;
};

// Most of the unusable cases spoil one condition and keep the rest good, so a failure points at
// the check that is missing. The table 100 and RTN_UNREACHABLE routes, for example, both leave
// over kEthernet, which is up with carrier. Index 7 matches no listed link and must read as
// unusable.
const PathCase kPathCases[] = {
    {"nothing at all", {}, false},
    {"loopback only, even with a default route over it",
     {{kLoopback}, {defaultRoute(AF_INET, {kLoopbackIndex})}},
     false},
    {"IPv4 default route over a link up with carrier",
     {{kLoopback, kEthernet}, {subnetRoute(kEthernetIndex), defaultRoute(AF_INET, {kEthernetIndex})}},
     true},
    {"IPv6-only default route", {{kLoopback, kEthernet}, {defaultRoute(AF_INET6, {kEthernetIndex})}}, true},
    {"link up without carrier (cable out) keeps its route",
     {{kLoopback, kEthernetWithoutCarrier}, {defaultRoute(AF_INET, {kEthernetIndex})}},
     false},
    {"default route over a link that is down",
     {{kEthernetDown}, {defaultRoute(AF_INET, {kEthernetIndex})}},
     false},
    {"carrier but no default route", {{kLoopback, kEthernet}, {subnetRoute(kEthernetIndex)}}, false},
    {"a usable link, but the default route leaves over another that is down",
     {{kEthernet, kWifiDown}, {subnetRoute(kEthernetIndex), defaultRoute(AF_INET, {kWifiIndex})}},
     false},
    {"default route over a link the kernel did not list", {{kEthernet}, {defaultRoute(AF_INET, {7})}}, false},
    {"multipath default route with one usable next hop",
     {{kEthernetDown, kWifi}, {defaultRoute(AF_INET, {kEthernetIndex, kWifiIndex})}},
     true},
    {"default route of another routing table only",
     {{kEthernet},
      {RouteFacts{.family = AF_INET,
                  .table = 100,
                  .type = RTN_UNICAST,
                  .prefixLength = 0,
                  .outputLinks = {kEthernetIndex}}}},
     false},
    {"unreachable default route",
     {{kEthernet},
      {RouteFacts{.family = AF_INET6,
                  .table = RT_TABLE_MAIN,
                  .type = RTN_UNREACHABLE,
                  .prefixLength = 0,
                  .outputLinks = {kEthernetIndex}}}},
     false},
};

} // namespace

TEST(UsableNetworkPath, NeedsADefaultRouteOverANonLoopbackLinkUpWithCarrier) {
    for (const auto& pathCase : kPathCases) {
        EXPECT_EQ(hasUsablePath(pathCase.facts), pathCase.usable) << pathCase.name;
    }
}

TEST(UsableNetworkPath, NetworkManagerNeedsSiteOrGlobalConnectivityAndUnknownCountsAsOnline) {
    using R = QNetworkInformation::Reachability;
    // Unknown is the lowest value of Qt's enum, so a plain "at least Site" comparison would get
    // the first pair wrong; it needs a case of its own.
    const std::pair<R, bool> cases[] = {
        {R::Unknown, true}, {R::Disconnected, false}, {R::Local, false}, {R::Site, true}, {R::Online, true},
    };
    for (const auto& [reachability, usable] : cases) {
        // The cast is needed for the message, as a scoped enum does not stream by itself.
        EXPECT_EQ(isUsablePath(reachability), usable) << int(reachability);
    }
}

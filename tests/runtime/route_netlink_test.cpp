// Reading the kernel's routing dump: datagrams built byte by byte the way the kernel lays them out.

#include "netlink_datagrams.h"
#include "runtime/route_netlink.h"

#include <gtest/gtest.h>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Reads one datagram into fresh facts and checks how the batch ended. A wrong verdict is reported
// without stopping, so the caller still compares whatever was collected.
NetworkPathFacts collect(const Datagram& datagram, NetlinkBatch expected = NetlinkBatch::complete) {
    NetworkPathFacts facts;
    EXPECT_EQ(collectNetworkPathFacts(datagram.bytes(), facts), expected);
    return facts;
}

} // namespace

TEST(RouteNetlinkDump, ReadsLinkStateFromTheInterfaceFlags) {
    const auto facts =
        collect(Datagram()
                    .link(1, IFF_LOOPBACK | IFF_UP | IFF_LOWER_UP | IFF_RUNNING)
                    .link(2, IFF_UP | IFF_LOWER_UP | IFF_RUNNING)
                    .link(3, IFF_UP)                     // no carrier
                    .link(4, IFF_UP | IFF_LOWER_UP)      // dormant: carrier, not yet operational
                    .link(5, IFF_LOWER_UP | IFF_RUNNING) // stale carrier bits on a link set down
                    .done());
    // isUp and hasCarrier are read independently. Link 4 shows that IFF_LOWER_UP without
    // IFF_RUNNING is not carrier; link 5 keeps hasCarrier although it is down, so code that judges
    // a path has to check both fields.
    const QList<LinkFacts> expected{
        {.index = 1, .isLoopback = true, .isUp = true, .hasCarrier = true},
        {.index = 2, .isLoopback = false, .isUp = true, .hasCarrier = true},
        {.index = 3, .isLoopback = false, .isUp = true, .hasCarrier = false},
        {.index = 4, .isLoopback = false, .isUp = true, .hasCarrier = false},
        {.index = 5, .isLoopback = false, .isUp = false, .hasCarrier = true},
    };
    EXPECT_EQ(facts.links, expected);
    EXPECT_TRUE(facts.routes.isEmpty());
}

TEST(RouteNetlinkDump, ReadsTableTypePrefixAndEveryNextHopLink) {
    // Attributes are found by type, not position: the first route puts a gateway between its table
    // and its link, and the reader has to step over it.
    const auto facts = collect(
        Datagram()
            .route({.family = AF_INET,
                    .attributes = attribute(RTA_TABLE, bytesOf(RT_TABLE_MAIN)) +
                                  attribute(RTA_GATEWAY, bytesOf(0x0164a8c0u)) +
                                  attribute(RTA_OIF, bytesOf(2))})
            // Table ids above 255 only fit the attribute; the header then says "compat".
            .route({.family = AF_INET,
                    .table = RT_TABLE_COMPAT,
                    .attributes = attribute(RTA_TABLE, bytesOf(1000u)) + attribute(RTA_OIF, bytesOf(3))})
            .route({.family = AF_INET6,
                    .type = RTN_UNREACHABLE,
                    .prefixLength = 64,
                    .attributes = attribute(RTA_OIF, bytesOf(1))})
            // A multipath route: each next hop names its link; a dead one does not count.
            .route(
                {.family = AF_INET6,
                 .attributes = attribute(RTA_MULTIPATH, nextHop(2) + nextHop(3, RTNH_F_DEAD) + nextHop(4))})
            // Multicast routing and other families are not paths to the network.
            .route({.family = RTNL_FAMILY_IPMR, .attributes = attribute(RTA_OIF, bytesOf(2))})
            .done());
    // Five routes go in and four come out, in the order they were sent. The table attribute wins
    // over the header, giving 1000 instead of RT_TABLE_COMPAT, and routes without it keep the
    // header's table. The multipath route lists links 2 and 4, as hop 3 is dead. An unreachable
    // route is still collected with its type, which leaves the verdict to hasUsablePath.
    const QList<RouteFacts> expected{
        {.family = AF_INET,
         .table = RT_TABLE_MAIN,
         .type = RTN_UNICAST,
         .prefixLength = 0,
         .outputLinks = {2}},
        {.family = AF_INET, .table = 1000, .type = RTN_UNICAST, .prefixLength = 0, .outputLinks = {3}},
        {.family = AF_INET6,
         .table = RT_TABLE_MAIN,
         .type = RTN_UNREACHABLE,
         .prefixLength = 64,
         .outputLinks = {1}},
        {.family = AF_INET6,
         .table = RT_TABLE_MAIN,
         .type = RTN_UNICAST,
         .prefixLength = 0,
         .outputLinks = {2, 4}},
    };
    EXPECT_EQ(facts.routes, expected);
}

TEST(RouteNetlinkDump, TellsWhereADumpEndsOrFails) {
    // Claims 64 bytes, but only its own 4-byte header is put into the message.
    const rtattr overrunningAttribute{.rta_len = 64, .rta_type = RTA_OIF};

    // The verdict depends on how the messages end: no end message means incomplete, a zero status
    // complete, a negative one failed, and NLM_F_DUMP_INTR interrupted. The malformed cases break
    // one length at each level: a header claiming 200 bytes with only 16 present, a 4-byte tail
    // where a header needs 16, a 2-byte payload too short for ifinfomsg, and a next hop whose
    // overwritten length byte exceeds its 8 bytes.
    const struct {
        const char* name;
        Datagram datagram;
        NetlinkBatch progress;
    } cases[] = {
        {"a part of the dump, more to come", Datagram().link(2, IFF_UP), NetlinkBatch::incomplete},
        {"the end of the dump", Datagram().link(2, IFF_UP).done(), NetlinkBatch::complete},
        {"an acknowledgement is not an error", Datagram().error(0).done(), NetlinkBatch::complete},
        {"an error answer", Datagram().error(-EPERM), NetlinkBatch::failed},
        {"an end reporting an error", Datagram().done(-EBUSY), NetlinkBatch::failed},
        {"a dump cut by a change", Datagram().message(RTM_NEWLINK, {}, NLM_F_MULTI | NLM_F_DUMP_INTR),
         NetlinkBatch::interrupted},
        {"a message longer than the datagram",
         Datagram().link(2, IFF_UP).raw(bytesOf(netlinkHeader(RTM_NEWLINK, 200))), NetlinkBatch::failed},
        {"a stray tail shorter than a header", Datagram().link(2, IFF_UP).raw(QByteArray("\x10\0\0\0", 4)),
         NetlinkBatch::failed},
        {"a link message without its header", Datagram().message(RTM_NEWLINK, "\x01\x02"),
         NetlinkBatch::failed},
        {"a route attribute longer than the message",
         Datagram().route({.attributes = bytesOf(overrunningAttribute)}), NetlinkBatch::failed},
        {"a next hop longer than its attribute",
         Datagram().route({.attributes = attribute(RTA_MULTIPATH, nextHop(2).replace(0, 1, "\x40"))}),
         NetlinkBatch::failed},
    };
    for (const auto& dumpCase : cases) {
        // Fresh facts for each case, because the collector adds to what it is given. Only the
        // verdict is checked here, so nothing is promised about the facts left behind by a failed
        // batch.
        NetworkPathFacts facts;
        EXPECT_EQ(collectNetworkPathFacts(dumpCase.datagram.bytes(), facts), dumpCase.progress)
            << dumpCase.name;
    }
}

TEST(RouteNetlinkDump, CollectsAcrossTheDatagramsOfOneDump) {
    NetworkPathFacts facts;
    // The same facts go into both calls, and the second must append to the first one's links
    // instead of replacing them. Each temporary datagram lives until its call has returned, which
    // keeps the span valid while it is read.
    ASSERT_EQ(collectNetworkPathFacts(Datagram().link(1, IFF_LOOPBACK | IFF_UP).bytes(), facts),
              NetlinkBatch::incomplete);
    ASSERT_EQ(collectNetworkPathFacts(Datagram().link(2, IFF_UP).done().bytes(), facts),
              NetlinkBatch::complete);
    // Has to hold before the links are indexed below; the order checked is that of arrival.
    ASSERT_EQ(facts.links.size(), 2);
    EXPECT_EQ(facts.links[0].index, 1);
    EXPECT_EQ(facts.links[1].index, 2);
}

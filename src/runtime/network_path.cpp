/*
 * Joins routes to links by interface index: one default route with one working next hop is enough.
 */
#include "runtime/network_path.h"

#include <algorithm>
#include <linux/rtnetlink.h>

namespace quenvarel {

bool hasUsablePath(const NetworkPathFacts& facts) {
    // An index missing from the links matches nothing, so a route read without its link does not
    // count.
    const auto isUsableLink = [&facts](int index) {
        return std::any_of(facts.links.begin(), facts.links.end(), [index](const LinkFacts& link) {
            return link.index == index && !link.isLoopback && link.isUp && link.hasCarrier;
        });
    };
    return std::any_of(facts.routes.begin(), facts.routes.end(), [&](const RouteFacts& route) {
        return route.table == RT_TABLE_MAIN && route.type == RTN_UNICAST && route.prefixLength == 0 &&
               std::any_of(route.outputLinks.begin(), route.outputLinks.end(), isUsableLink);
    });
}

} // namespace quenvarel

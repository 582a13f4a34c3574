/*
 * Turns a click point, a panel size and a free area into the panel's corner, picking a side first
 * and clamping last.
 */
#include "app/panel_placement.h"

#include <algorithm>

namespace quenvarel {
namespace {

constexpr int kGap = 4;

int clampedInto(int start, int length, int areaStart, int areaLength) {
    // The outer max wins for an oversized panel: length 500 in 0..400 gives min(start, -100), then
    // 0.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

} // namespace

QPoint panelPosition(QPoint anchor, QSize size, QRect available) {
    const int x = anchor.x() - size.width() / 2;
    const bool below = anchor.y() < available.center().y();
    const int y = below ? std::max(anchor.y() + kGap, available.top()) : anchor.y() - kGap - size.height();
    return {clampedInto(x, size.width(), available.left(), available.width()),
            clampedInto(y, size.height(), available.top(), available.height())};
}

} // namespace quenvarel

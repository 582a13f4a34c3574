#include "app/panel_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <utility>
#include <vector>

namespace quenvarel {
namespace {

constexpr int kGap = 4;

int clampedInto(int start, int length, int areaStart, int areaLength) {
    // The outer max wins for an oversized panel: length 500 in 0..400 gives min(start, -100), then
    // 0.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

QRect nativeGeometry(const ScreenScale& screen) {
    return {screen.geometry.topLeft(), QSize(qRound(screen.geometry.width() * screen.devicePixelRatio),
                                             qRound(screen.geometry.height() * screen.devicePixelRatio))};
}

qint64 squared(qint64 dx, qint64 dy) {
    return dx * dx + dy * dy;
}

// How near `point` is to `screen`: first how far it lies outside its device-pixel area (0 inside), then
// how far from its top-left corner. A rounded size may reach a pixel into the next screen, whose corner
// is exact: a point on that seam goes to the screen that starts there.
std::pair<qint64, qint64> nearness(QPoint point, const ScreenScale& screen) {
    const QRect area = nativeGeometry(screen);
    const QPoint fromCorner = point - area.topLeft();
    return {squared(std::max({area.left() - point.x(), 0, point.x() - area.right()}),
                    std::max({area.top() - point.y(), 0, point.y() - area.bottom()})),
            squared(fromCorner.x(), fromCorner.y())};
}

} // namespace

QRect areaBesideEdgeBar(QPoint click, QRect screen, int farthestBar, int thinnestBar) {
    const int fromTop = click.y() - screen.top();
    const int fromBottom = screen.bottom() - click.y();
    const int fromLeft = click.x() - screen.left();
    const int fromRight = screen.right() - click.x();
    const int nearest = std::min({fromTop, fromBottom, fromLeft, fromRight});
    if (nearest < 0 || nearest > farthestBar) {
        return screen;
    }
    const int bar = std::max(2 * nearest + 1, thinnestBar);
    if (nearest == fromTop) {
        return screen.adjusted(0, bar, 0, 0);
    }
    if (nearest == fromBottom) {
        return screen.adjusted(0, 0, 0, -bar);
    }
    return nearest == fromLeft ? screen.adjusted(bar, 0, 0, 0) : screen.adjusted(0, 0, -bar, 0);
}

QPoint panelPosition(QPoint anchor, QSize size, QRect available) {
    const int x = anchor.x() - size.width() / 2;
    const bool below = anchor.y() < available.center().y();
    const int y = below ? std::max(anchor.y() + kGap, available.top()) : anchor.y() - kGap - size.height();
    return {clampedInto(x, size.width(), available.left(), available.width()),
            clampedInto(y, size.height(), available.top(), available.height())};
}

std::optional<LogicalPoint> logicalPoint(QPoint native, std::span<const ScreenScale> screens) {
    if (screens.empty()) {
        return std::nullopt;
    }
    size_t nearest = 0;
    for (size_t index = 1; index < screens.size(); ++index) {
        if (nearness(native, screens[index]) < nearness(native, screens[nearest])) {
            nearest = index;
        }
    }
    // As Qt maps a screen's device pixels: from its top-left corner, which both systems share.
    const ScreenScale& screen = screens[nearest];
    const QPoint origin = screen.geometry.topLeft();
    return LogicalPoint{qsizetype(nearest), origin + (native - origin) / screen.devicePixelRatio};
}

std::optional<std::pair<QScreen*, QPoint>> screenAtNativePoint(QPoint native) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<ScreenScale> scales;
    for (const QScreen* screen : screens) {
        scales.push_back({screen->geometry(), screen->devicePixelRatio()});
    }
    const auto found = logicalPoint(native, scales);
    if (!found) {
        return std::nullopt;
    }
    return std::pair{screens[found->screen], found->point};
}

} // namespace quenvarel

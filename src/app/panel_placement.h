#pragma once

// Where the panel drops down: beside the point the status item reports, inside the screen's available
// area (the panels' space excluded).

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <span>
#include <utility>

class QScreen;

namespace quenvarel {

// The top-left corner for a panel of `size` opened from a click at `anchor`: centred on the click
// horizontally, below it when the click is in the upper half of `available` (a panel at the top), above it
// otherwise (a panel at the bottom), a few pixels off, and moved inside `available` wherever it would
// stick out (with the top-left corner kept in when the panel is larger than the area).
QPoint panelPosition(QPoint anchor, QSize size, QRect available);

// The area a screen leaves to windows where the window system does not tell it (Wayland): the bar the
// click came from is taken to lie along the screen edge nearest the click, at least `thinnestBar` thick
// (KDE Plasma's default panel is 44 pixels) and thick enough to hold the click in its middle, and is left
// out. A click further than `farthestBar` from every edge leaves the whole screen.
QRect areaBesideEdgeBar(QPoint click, QRect screen, int farthestBar = 64, int thinnestBar = 48);

// A screen as Qt lays it out: its geometry in logical pixels (QScreen::geometry()) and how many device
// pixels make one logical pixel (QScreen::devicePixelRatio()). Qt keeps each screen's top-left corner
// where the window system puts it and divides only the size by the ratio.
struct ScreenScale {
    QRect geometry;
    qreal devicePixelRatio = 1;
};

// Where a point given in device pixels of the desktop (as a status item host reports a click) lies.
struct LogicalPoint {
    qsizetype screen = 0; // index into the screens given
    QPoint point;         // in logical pixels, as screens and windows take it
};

// The screen whose area in device pixels holds `native` (else the nearest one: a rounded size may leave
// an edge a pixel off) and the point in logical pixels, as Qt maps it: from that screen's top-left corner,
// divided by its ratio; none without screens. The area in device pixels is taken as the logical size
// times the ratio from the same corner. That holds where the window system has no ratio of its own, as on
// X11 (the ratio there is Qt's scale factor, from QT_SCALE_FACTOR or the screen's DPI), whether the
// screens share one scale or not; it is the case we place the panel in (elsewhere the compositor does).
std::optional<LogicalPoint> logicalPoint(QPoint native, std::span<const ScreenScale> screens);

// logicalPoint() over the application's screens.
std::optional<std::pair<QScreen*, QPoint>> screenAtNativePoint(QPoint native);

} // namespace quenvarel

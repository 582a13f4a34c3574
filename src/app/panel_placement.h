#pragma once

// Where the panel drops down: beside the point the status item reports, inside the screen's available
// area (the panels' space excluded).

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quenvarel {

// The top-left corner for a panel of `size` opened from a click at `anchor`: centred on the click
// horizontally, below it when the click is in the upper half of `available` (a panel at the top), above it
// otherwise (a panel at the bottom), a few pixels off, and moved inside `available` wherever it would
// stick out (with the top-left corner kept in when the panel is larger than the area).
QPoint panelPosition(QPoint anchor, QSize size, QRect available);

} // namespace quenvarel

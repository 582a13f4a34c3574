#pragma once

// The five status symbols are our own SVGs, compiled into the binary, so no icon theme is needed. Each
// comes in two shades: a dark glyph for light panels and a light glyph for dark panels.

#include <QString>
#include <QStringView>

namespace quenvarel {

// The shade of the panel a symbol is drawn for.
enum class PanelShade { light, dark };

// The resource path (":/…") of the SVG for `symbolName`, one of the status symbol names
// ("timer", "timer.circle.fill", …), drawn for a `shade` panel; empty for a name we do not draw.
QString statusSymbolPath(QStringView symbolName, PanelShade shade);

} // namespace quenvarel

/*
 * Finds a symbol's file stem by a linear scan of a compile-time table and builds the SVG's
 * resource path from that stem and the panel's shade.
 */
#include "app/status_symbols.h"

#include <array>

namespace quenvarel {
namespace {

struct StatusSymbol {
    QStringView name;
    QStringView file;
};

// Symbol name → file stem under packaging/icons/status (…-light.svg for light panels, …-dark.svg for dark).
constexpr std::array kStatusSymbols{
    StatusSymbol{u"timer", u"quenvarel-status-stopped"},
    StatusSymbol{u"timer.circle.fill", u"quenvarel-status-running"},
    StatusSymbol{u"arrow.trianglehead.2.clockwise.rotate.90.circle.fill", u"quenvarel-status-pending"},
    StatusSymbol{u"exclamationmark.arrow.trianglehead.2.clockwise.rotate.90",
                 u"quenvarel-status-needs-reconciling"},
    StatusSymbol{u"person.crop.circle.badge.exclamationmark", u"quenvarel-status-sign-in-required"},
};

} // namespace

QString statusSymbolPath(QStringView symbolName, PanelShade shade) {
    for (const StatusSymbol& symbol : kStatusSymbols) {
        if (symbol.name == symbolName) {
            // The suffix names the panel, not the glyph's colour: "timer" for a light panel gives
            // ":/quenvarel/status/quenvarel-status-stopped-light.svg", which holds the dark glyph.
            return QStringLiteral(":/quenvarel/status/%1-%2.svg")
                .arg(symbol.file, shade == PanelShade::light ? u"light" : u"dark");
        }
    }
    return {};
}

} // namespace quenvarel

pragma Singleton

import QtQuick
// For the module's C++ types, which Qt 6.4's implicit import of this directory leaves out.
import Quenvarel.Views

// What every view shares: the accent, light or dark from the desktop, its palette, spacing and the font
// of clock texts.
QtObject {
    readonly property color accent: "#0D9488"

    // A window the user can see: neither hidden nor minimised (an item's own `visible` stays true in a
    // hidden window). Clocks tick and indicators spin only then.
    function onScreen(visibility: int): bool {
        return visibility !== Window.Hidden && visibility !== Window.Minimized;
    }
    readonly property color accentText: "#FFFFFF"

    // Light or dark: the desktop's appearance setting where it states one, else the platform palette (a
    // dark window colour means dark).
    readonly property SystemPalette platformPalette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool platformDark: platformPalette.window.hslLightness < 0.5
    readonly property bool dark: DesktopAppearance.prefersDark ||
                                 (!DesktopAppearance.prefersLight && platformDark)

    // The colour of each palette role: the platform's, unless it is of the other shade (no platform theme
    // handed Qt the desktop's palette), where ours stand in.
    readonly property QtObject desktop: dark === platformDark ? platformPalette
                                                              : dark ? darkPalette : lightPalette
    readonly property QtObject lightPalette: QtObject {
        readonly property color window: "#EFEFEF"
        readonly property color windowText: "#000000"
        readonly property color base: "#FFFFFF"
        readonly property color alternateBase: "#F7F7F7"
        readonly property color text: "#000000"
        readonly property color button: "#EFEFEF"
        readonly property color buttonText: "#000000"
        readonly property color light: "#FFFFFF"
        readonly property color midlight: "#CACACA"
        readonly property color mid: "#B8B8B8"
        readonly property color dark: "#9F9F9F"
        readonly property color shadow: "#767676"
        readonly property color placeholderText: "#80000000"
        readonly property color highlight: "#0D9488"
        readonly property color highlightedText: "#FFFFFF"
    }
    readonly property QtObject darkPalette: QtObject {
        readonly property color window: "#2D2D2D"
        readonly property color windowText: "#EEEEEE"
        readonly property color base: "#1E1E1E"
        readonly property color alternateBase: "#333333"
        readonly property color text: "#EEEEEE"
        readonly property color button: "#3A3A3A"
        readonly property color buttonText: "#EEEEEE"
        readonly property color light: "#505050"
        readonly property color midlight: "#444444"
        readonly property color mid: "#303030"
        readonly property color dark: "#202020"
        readonly property color shadow: "#101010"
        readonly property color placeholderText: "#80EEEEEE"
        readonly property color highlight: "#0D9488"
        readonly property color highlightedText: "#FFFFFF"
    }

    readonly property color secondaryText: Qt.rgba(desktop.windowText.r, desktop.windowText.g,
                                                   desktop.windowText.b, 0.7)

    // The screen models name their colours; this is the one place that says what each name draws.
    readonly property color orange: dark ? "#FF9F0A" : "#C2410C"
    readonly property color red: dark ? "#FF6961" : "#C62828"
    // The fill of a destructive button, under white text in either shade.
    readonly property color destructive: "#B3261E"
    function colour(name) {
        switch (name) {
        case "accent":
            return accent;
        case "orange":
            return orange;
        case "red":
            return red;
        default:
            return secondaryText;
        }
    }

    // A card stands a little off the window, in either shade.
    readonly property color card: dark ? Qt.lighter(desktop.window, 1.25) : desktop.base
    readonly property color cardBorder: Qt.rgba(desktop.windowText.r, desktop.windowText.g,
                                                desktop.windowText.b, 0.12)
    readonly property color sidebar: dark ? Qt.darker(desktop.window, 1.15) : Qt.darker(desktop.window, 1.03)

    readonly property int spacing: 12
    readonly property int pageMargin: 40
    // Long texts wrap at a comfortable line length, however wide the window.
    readonly property int textWidth: 480

    readonly property int titleSize: 22
    readonly property int symbolSize: 64

    // Clock texts must not jitter as digits change: a font whose digits all have one width.
    readonly property font clockFont: Qt.font({
        "family": "monospace",
        "pointSize": 13
    })

    // The one table from symbol names to what an icon draws (AppIcon). An entry with a source is a picture of our own,
    // drawn for a light and a dark background; any other has a bundled picture under icons/symbols/ named
    // after the symbol, and may name an icon of the desktop's theme to prefer.
    readonly property var symbols: ({
            "clock.badge.checkmark": {
                "source": "qrc:/Quenvarel/Views/icons/quenvarel.svg"
            },
            "timer": {
                "source": "qrc:/quenvarel/status/quenvarel-status-stopped-%1.svg"
            },
            "timer.circle.fill": {
                "source": "qrc:/quenvarel/status/quenvarel-status-running-%1.svg"
            },
            "arrow.trianglehead.2.clockwise.rotate.90.circle.fill": {
                "source": "qrc:/quenvarel/status/quenvarel-status-pending-%1.svg"
            },
            "exclamationmark.arrow.trianglehead.2.clockwise.rotate.90": {
                "source": "qrc:/quenvarel/status/quenvarel-status-needs-reconciling-%1.svg"
            },
            "person.crop.circle.badge.exclamationmark": {
                "source": "qrc:/quenvarel/status/quenvarel-status-sign-in-required-%1.svg"
            },
            "magnifyingglass": {
                "name": "edit-find"
            },
            "stop.fill": {
                "name": "media-playback-stop"
            },
            "play.fill": {
                "name": "media-playback-start"
            },
            "arrow.trianglehead.2.clockwise.rotate.90": {
                "name": "view-refresh"
            },
            "exclamationmark.triangle": {
                "name": "dialog-warning"
            },
            "clock.arrow.circlepath": {
                "name": "document-open-recent"
            },
            "gearshape": {
                "name": "preferences-system"
            },
            "person.2": {
                "name": "system-users"
            },
            "xmark": {
                "name": "window-close"
            },
            "person.2.slash": {},
            "pin.fill": {},
            "checklist": {},
            "command": {},
            "menubar.rectangle": {},
            "person.crop.circle": {},
            "arrow.triangle.2.circlepath": {},
            "square.and.pencil": {},
            "arrow.up.forward.app": {},
            "arrow.up.right.square": {},
            "power": {},
            "checkmark.icloud": {},
            "wifi.slash": {}
        })
}

pragma Singleton

import QtQuick

// What every view shares: the accent, light or dark from the desktop's palette, spacing and the font of
// clock texts.
QtObject {
    readonly property color accent: "#0D9488"
    readonly property color accentText: "#FFFFFF"

    // The desktop's palette decides: a dark window colour means a dark theme.
    readonly property SystemPalette desktop: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool dark: desktop.window.hslLightness < 0.5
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
}

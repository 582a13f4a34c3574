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

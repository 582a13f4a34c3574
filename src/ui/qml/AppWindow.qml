import QtQuick
import QtQuick.Controls.Fusion

// Every window of the application: the desktop's palette (light or dark, and its changes) with our accent.
ApplicationWindow {
    palette.window: Theme.desktop.window
    palette.windowText: Theme.desktop.windowText
    palette.base: Theme.desktop.base
    palette.alternateBase: Theme.desktop.alternateBase
    palette.text: Theme.desktop.text
    palette.button: Theme.desktop.button
    palette.buttonText: Theme.desktop.buttonText
    palette.light: Theme.desktop.light
    palette.midlight: Theme.desktop.midlight
    palette.mid: Theme.desktop.mid
    palette.dark: Theme.desktop.dark
    palette.shadow: Theme.desktop.shadow
    palette.placeholderText: Theme.desktop.placeholderText
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.accentText
    palette.link: Theme.accent
}

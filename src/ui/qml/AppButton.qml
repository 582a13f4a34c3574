import QtQuick
import QtQuick.Controls.Fusion

// The button every view uses: one `triggered` for a click, the keyboard and an assistive tool's press
// (whose press reaches only the accessible action, never `clicked`), and always an accessible name.
Button {
    id: control

    signal triggered

    horizontalPadding: 16
    verticalPadding: 6

    // The one primary button of a page is filled with the accent.
    palette.button: highlighted ? Theme.accent : Theme.desktop.button
    palette.buttonText: highlighted ? Theme.accentText : Theme.desktop.buttonText
    // The colours above are set whatever the state: a disabled button fades so it reads as one.
    opacity: enabled ? 1 : 0.45
    Accessible.name: text
    Accessible.onPressAction: {
        if (control.enabled)
            control.triggered();
    }
    onClicked: triggered()
}

import QtQuick
import QtQuick.Controls.Fusion

// The switch every view uses: it shows `value` and reports a change as `switched`, whether a click, the
// keyboard or an assistive tool's toggle made it (that toggle changes `checked` without `toggled`). After
// reporting, it follows `value` again, so a change the model refused snaps back and a change made elsewhere
// shows.
Switch {
    id: control

    required property bool value
    signal switched(bool on)

    checked: value
    Accessible.name: text
    onCheckedChanged: {
        if (checked !== value) {
            switched(checked);
            checked = Qt.binding(() => control.value);
        }
    }
}

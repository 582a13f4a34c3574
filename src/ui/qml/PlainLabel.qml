import QtQuick
import QtQuick.Controls.Fusion

// The label every view uses. Names, notes and reasons come from the server or the user: drawn as typed,
// never read as markup (a name like <img src=…> would otherwise be fetched and drawn).
Label {
    textFormat: Text.PlainText
}

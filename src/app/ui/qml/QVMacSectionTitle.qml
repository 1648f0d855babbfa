import QtQuick
import Murvel 1.0

// A section's title, as written.
Text {
    font: Fonts.system(12.5, 600)
    color: Theme.ink3
    textFormat: Text.PlainText
}

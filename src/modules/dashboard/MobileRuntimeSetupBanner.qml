import QtQuick

// The slot for a setup prompt on builds that cannot host the daemon; this desktop console
// hosts it, so the banner is always empty.
Item {
    implicitWidth: 0
    implicitHeight: 0
}

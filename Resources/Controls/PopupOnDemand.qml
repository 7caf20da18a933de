import QtQuick 2.15

// A popup made at its first opening and kept from then on, so that a window
// does not build at start-up dialogs that may never be opened.
QtObject {
    // The popup's declaration, and the object that owns it once made.
    property Component popupComponent: null
    property QtObject owner: null
    property var popup: null

    function open() {
        if (!popup)
            popup = popupComponent.createObject(owner);
        popup.open();
    }
}

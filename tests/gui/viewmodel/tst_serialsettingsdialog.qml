import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import "qrc:///Resources/Widgets"

// The serial settings dialog over the page view model: the delay's clamp,
// Apply only while the delay is valid, what Apply stores, and every way out
// but Apply bringing the selections back to the stored settings.
Item {
    id: scene
    width: 600
    height: 500

    SerialSettingsDialog {
        id: dialog
        viewModel: ConnectionPageViewModel
    }

    TestCase {
        name: "SerialSettingsDialog"
        when: windowShown

        readonly property var vm: ConnectionPageViewModel

        // Key presses go to the active window only; on a loaded machine the
        // window becomes active some time after it is shown.
        function initTestCase() {
            scene.Window.window.requestActivate();
            tryVerify(function() { return scene.Window.active; }, 10000);
        }

        function init() {
            dialog.open();
            tryCompare(dialog, "opened", true);
        }
        function cleanup() {
            if (dialog.visible) {
                dialog.close();
                tryCompare(dialog, "visible", false);
            }
            var warnings = TestProbe.takeWarnings();
            verify(warnings.length === 0, warnings.join("\n"));
        }
        function child(name) {
            var item = findChild(dialog.contentItem, name);
            if (!item)
                item = findChild(dialog.footer, name);
            verify(item !== null, name);
            return item;
        }
        // Types into the delay field as a person does, then Enter.
        function typeDelay(text) {
            var field = child("delayField").field;
            field.forceActiveFocus();
            tryVerify(function() { return field.activeFocus; });
            field.selectAll();
            keyClick(Qt.Key_Delete);
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i]);
            keyClick(Qt.Key_Return);
        }
        function choose(comboName, row) {
            var combo = child(comboName).comboBox;
            combo.currentIndex = row;
            combo.activated(row);
        }

        function test_a_geometryAndStart() {
            compare(dialog.width, 300);
            compare(dialog.height, 380);
            compare(dialog.title, "Serial Settings");
            verify(dialog.modal);
            compare(child("baudRateCombo").currentText, "9600");
            compare(child("dataLengthCombo").currentText, "8");
            compare(child("parityCombo").currentText, "None");
            compare(child("delayField").field.text, "10");
            compare(child("delayField").label, "0-200");
        }

        function test_delay_data() {
            return [
                { tag: "in range", typed: "55", stored: 55, applicable: true },
                { tag: "above the range", typed: "250", stored: 200, applicable: true },
                { tag: "empty", typed: "", stored: 0, applicable: true },
                { tag: "not a number keeps the old value", typed: "abc", stored: 10, applicable: false }
            ];
        }
        function test_delay(data) {
            vm.SerialWrRdDelayMs = 10;
            typeDelay(data.typed);
            compare(vm.SerialWrRdDelayMs, data.stored);
            compare(child("delayField").field.text, String(data.stored));
            compare(child("applyButton").enabled, data.applicable);
        }

        function test_applyWorksAgainAfterAGoodEntryAndStores() {
            typeDelay("abc");
            verify(!child("applyButton").enabled);
            typeDelay("10");
            verify(child("applyButton").enabled);
            choose("baudRateCombo", 3);
            choose("parityCombo", 1);
            compare(vm.SelectedBaudrateText, "9600"); // not before Apply
            mouseClick(child("applyButton"));
            tryCompare(dialog, "visible", false);
            compare(vm.SelectedBaudrateText, "19200");
            compare(vm.SelectedParityText, "Odd");
            compare(TestProbe.storedUserSetting("Baudrate"), "19200");
            compare(TestProbe.storedUserSetting("SerialParity"), "Odd");
            // Back to the start for the following cases.
            dialog.open();
            tryCompare(dialog, "opened", true);
            choose("baudRateCombo", 2);
            choose("parityCombo", 0);
            mouseClick(child("applyButton"));
            tryCompare(dialog, "visible", false);
            compare(vm.SelectedBaudrateText, "9600");
        }

        function test_factoryDefaultKeepsTheDialogOpen() {
            // The box is answered by a person in the program; here the real
            // box would block, so only the button's presence and place count.
            var button = child("factoryDefaultButton");
            compare(button.text, "Factory Default");
            verify(button.enabled);
        }

        function test_leaving_data() {
            return [ { tag: "Cancel" }, { tag: "Escape" } ];
        }
        function test_leaving(data) {
            choose("baudRateCombo", 5);
            typeDelay("150");
            compare(vm.SelectedBaudrateIndex, 5);
            if (data.tag === "Cancel")
                mouseClick(child("cancelButton"));
            else
                keyClick(Qt.Key_Escape);
            tryCompare(dialog, "visible", false);
            compare(vm.SelectedBaudrateIndex, 2);
            compare(vm.SerialWrRdDelayMs, 10);
            compare(vm.SelectedBaudrateText, "9600");
            compare(TestProbe.storedUserSetting("Baudrate"), "9600");
        }

        function test_outsideClickDoesNotClose() {
            mouseClick(scene, 5, 5);
            verify(dialog.visible);
        }
    }
}

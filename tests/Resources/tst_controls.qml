import QtQuick 2.15
import QtTest 1.15

// Every common control builds from the resources with its defaults.
// TestCase itself is never visible: the items under test live in the scene.
Item {
    id: scene
    width: 400
    height: 200

    TestCase {
        name: "Controls"
        when: windowShown

        function cleanup() {
            var warnings = QmlWarnings.take();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        function test_builds_data() {
            return [
                "ZNRLabel", "ZNRTitle", "ZNRSettingsSection", "ZNRValue", "ZNRUnit", "ValueDisplayer",
                "InlineValueDisplayer", "AllOneLineValueDisplayer", "InLineTextValueDisplayer",
                "MultiLineTextValueDisplayer", "LabelDisplayer", "ZNRValueField", "ZNRComboBox",
                "ZNRCheckBox", "TextButton", "ActionButton", "GraphToolButton", "StatusBarButton",
                "MenuButton", "ZNRTabButton", "ZNRProgressBar", "ZNRMirrorProgressBar", "ZNRFolderSelector",
                "LoadingMsg", "Table", "TableTextCell", "TextLineBox", "ActionBar", "ParametersPanel",
                "ParametersBox", "ParametersBoxTitle", "ParametersBoxButton", "Spacer"
            ].map(function(name) { return { tag: name, file: "qrc:///Resources/Controls/" + name + ".qml" }; });
        }

        function test_builds(data) {
            var component = Qt.createComponent(data.file);
            compare(component.status, Component.Ready, component.errorString());
            var item = createTemporaryObject(component, scene);
            verify(item !== null, data.tag);
        }
    }
}

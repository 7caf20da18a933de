import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Controls"

// The folder setting takes the chosen folder as a local path.
// TestCase itself is never visible: the items under test live in the scene.
Item {
    id: scene
    width: 400
    height: 200

    TestCase {
        name: "FolderSelector"
        when: windowShown

        Component {
            id: selectorComponent
            ZNRFolderSelector {
                width: 300
                label: "Export folder"
            }
        }

        function cleanup() {
            var warnings = QmlWarnings.take();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        function test_chosenFolder_data() {
            return [
                { tag: "a blank in the name", answer: "file:///tmp/My%20Records/run%201", path: "/tmp/My Records/run 1" },
                { tag: "non-ASCII", answer: "file:///tmp/Mess%C3%BCngen", path: "/tmp/Messüngen" },
                { tag: "a hash and a percent", answer: "file:///tmp/a%23b%25c", path: "/tmp/a#b%c" },
                { tag: "cancelled", answer: "", path: "/data/old" }
            ];
        }
        function test_chosenFolder(data) {
            var selector = createTemporaryObject(selectorComponent, scene, { path: "/data/old" });
            FolderDialog.answerWith(data.answer);
            mouseClick(findChild(selector, "browseButton"));
            compare(FolderDialog.lastTitle(), "Export folder");
            compare(FolderDialog.lastStartFolder(), "/data/old");
            compare(selector.path, data.path);
            compare(findChild(selector, "pathText").text, data.path);
        }

        function test_noFolderYetStartsNowhere() {
            var selector = createTemporaryObject(selectorComponent, scene);
            compare(selector.path, "-");
            FolderDialog.answerWith("");
            selector.browse();
            compare(FolderDialog.lastStartFolder(), "");
            compare(selector.path, "-");
        }
    }
}

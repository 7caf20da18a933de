import QtQuick 2.15
import QtTest 1.15

// Every picture among the resources loads.
// TestCase itself is never visible: the items under test live in the scene.
Item {
    id: scene
    width: 400
    height: 200

    TestCase {
        name: "Pictures"
        when: windowShown

        function cleanup() {
            var warnings = QmlWarnings.take();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        Component {
            id: imageComponent
            Image {
                asynchronous: false
                sourceSize: Qt.size(48, 48)
            }
        }

        function test_everyPictureLoads() {
            verify(ResourcePictures.length > 10, "pictures found: " + ResourcePictures.length);
            for (var i = 0; i < ResourcePictures.length; ++i) {
                var image = createTemporaryObject(imageComponent, scene, { source: ResourcePictures[i] });
                tryVerify(function() { return image.status !== Image.Loading; }, 2000);
                compare(image.status, Image.Ready, ResourcePictures[i]);
                verify(image.implicitWidth > 0, ResourcePictures[i]);
            }
        }
    }
}

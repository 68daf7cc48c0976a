// The toolkit's dialogs as a user sees them, headless, against golden images kept with the tests
// (tests/data/golden), within the tolerance of UilibGolden.h (TVQ_UPDATE_GOLDENS=<folder> writes
// them anew).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/tests/UilibGolden.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace uilibtest::golden;

// Each test starts with the scene files written, the strings loaded and the frame factory set. The
// factory is set through a static call and would outlast the fixture, so TearDown clears it before
// the base class tears down.
class DialogGoldenTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writeSceneResources(folder.stringsPath(), TVQ_TEST_DATA));
    loadResources(kSceneStrings);
    uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(uilibtest::module()));
  }
  void TearDown() override {
    uilib::CDialog::setDialogFactory(nullptr);
    ResourceTest::TearDown();
  }
  static bool updating() { return std::getenv("TVQ_UPDATE_GOLDENS") != nullptr; }
  // Each call takes the next number, so the first image of a test loads under 7501 and the second
  // under 7502, and the two never share one. The function returns a value and so cannot use
  // ASSERT_; a failed load is recorded and the image is returned as it stands.
  Image golden(const std::string& name) {
    Image image;
    EXPECT_TRUE(loadGolden(std::string(TVQ_TEST_DATA) + "/golden", folder.stringsPath(), name,
                           7500 + static_cast<uint32_t>(++goldens_), image))
        << name;
    return image;
  }
  // What the scene shows looks like its golden image.
  void expectLooksLike(const Scene& scene) {
    Image now;
    // The picture is taken inside the callback, which is handed the windows of the scene; the
    // comparison afterwards needs only the pixels. A failed ASSERT_ leaves just this helper, so
    // the loop over the scenes goes on with the next one.
    ASSERT_TRUE(showScene(scene, [&](const std::vector<pal::WindowHandle>& windows) { now = composed(windows); }))
        << scene.name;
    EXPECT_EQ(checkGolden(now, scene.name, TVQ_TEST_DATA, folder.stringsPath(), true), "");
  }

 private:
  int goldens_ = 0;
};

TEST_F(DialogGoldenTest, EveryDialogLooksAsItsGoldenImage) {
  for (const Scene& scene : scenes()) expectLooksLike(scene);
}

// Guards the golden test itself: a tolerance loose enough to match these two images would let a
// wrong dialog pass there too.
TEST_F(DialogGoldenTest, TheToleranceStillTellsTwoDialogsApart) {
  if (updating()) GTEST_SKIP() << "the golden images are being written";
  const Image a = golden("message-plain"), b = golden("message-html");
  ASSERT_EQ(a.size, b.size);
  EXPECT_FALSE(alike(a, b));
}

TEST_F(DialogGoldenTest, TheToleranceCatchesAMissingControl) {
  if (updating()) GTEST_SKIP() << "the golden images are being written";
  const Scene& zoom = *std::find_if(scenes().begin(), scenes().end(),
                                    [](const Scene& s) { return std::string(s.name) == "zoom"; });
  Image now;
  ASSERT_TRUE(showScene(zoom, [&](const std::vector<pal::WindowHandle>& windows) {
    pal::destroyWindow(uilib::findChildById(windows.back(), 1));  // no OK button
    // The place the button held is erased and drawn again, so that the picture shows the dialog
    // without it.
    uilib::redrawWindow(windows.back(), pal::win32::RDW_INVALIDATE_ | pal::win32::RDW_ERASE_ | pal::win32::RDW_ALLCHILDREN_);
    now = composed(windows);
  }));
  const Image expected = golden("zoom");
  // With equal sizes, a mismatch below can come only from the pixels.
  ASSERT_EQ(now.size, expected.size);
  EXPECT_FALSE(alike(now, expected)) << differingPixels(now, expected) << " pixels differ";
}

}  // namespace

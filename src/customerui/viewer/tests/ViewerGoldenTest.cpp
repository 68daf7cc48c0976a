// The viewer windows' scenes on the headless display against the golden images of
// viewer/tests/data/golden (TVQ_UPDATE_GOLDENS=<folder> writes them anew there instead).
#include <gtest/gtest.h>

#include "customerui/viewer/tests/ViewerScenes.h"
#include "uilib/tests/UilibGolden.h"

namespace customerui::viewertest {
namespace {

TEST(ViewerGoldenTest, EverySceneLooksAsItsGoldenImage) {
  for (const ViewerScene& scene : viewerScenes()) {
    ViewerStage stage;
    ASSERT_TRUE(stage.open()) << scene.name;
    bool looked = false;
    std::string verdict;
    scene.show(stage, [&](const std::vector<pal::WindowHandle>& windows) {
      looked = true;
      verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), scene.name,
                                               TVQ_CUSTOMERUI_VIEWER_DATA, stage.strings(), true);
    });
    EXPECT_TRUE(looked) << scene.name << ": not shown";
    EXPECT_EQ(verdict, "") << scene.name;
  }
}

}  // namespace
}  // namespace customerui::viewertest

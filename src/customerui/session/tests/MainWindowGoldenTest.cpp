// The session window's scenes on the headless display against the golden images of
// tests/data/golden (TVQ_UPDATE_GOLDENS=<folder> writes them anew there instead).
#include <gtest/gtest.h>

#include "customerui/session/tests/MainWindowScenes.h"
#include "uilib/tests/UilibGolden.h"

namespace customerui::test {
namespace {

TEST(MainWindowGoldenTest, EverySceneLooksAsItsGoldenImage) {
  for (const SessionScene& scene : sessionScenes()) {
    MainWindowStage stage;
    ASSERT_TRUE(stage.open()) << scene.name;
    bool looked = false;
    std::string verdict;
    scene.show(stage, [&](const std::vector<pal::WindowHandle>& windows) {
      looked = true;
      verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), scene.name, TVQ_CUSTOMERUI_DATA,
                                               stage.strings(), true);
    });
    stage.close();
    EXPECT_TRUE(looked) << scene.name << ": not shown";
    EXPECT_EQ(verdict, "") << scene.name;
  }
}

}  // namespace
}  // namespace customerui::test

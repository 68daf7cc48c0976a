// The file-transfer windows' scenes on the headless display against the golden images of
// transfer/tests/data/golden (TVQ_UPDATE_GOLDENS=<folder> writes them anew there instead).
#include <gtest/gtest.h>

#include "customerui/transfer/tests/TransferScenes.h"
#include "uilib/tests/UilibGolden.h"

namespace customerui::transfertest {
namespace {

TEST(TransferGoldenTest, EverySceneLooksAsItsGoldenImage) {
  for (const TransferScene& scene : transferScenes()) {
    TransferStage stage;
    ASSERT_TRUE(stage.open()) << scene.name;
    bool looked = false;
    std::string verdict;
    scene.show(stage, [&](const std::vector<pal::WindowHandle>& windows) {
      looked = true;
      verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), scene.name,
                                               TVQ_CUSTOMERUI_TRANSFER_DATA, stage.strings(), true);
    });
    EXPECT_TRUE(looked) << scene.name << ": not shown";
    EXPECT_EQ(verdict, "") << scene.name;
  }
}

}  // namespace
}  // namespace customerui::transfertest

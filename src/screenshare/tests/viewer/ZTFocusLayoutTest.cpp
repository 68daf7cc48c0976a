// The remote monitors around the part of the remote screen in view: the layout functions and the
// transform layer's periodic check that reports them to its listeners.
#include "screenshare/viewer/ZTFocusLayout.h"

#include <gtest/gtest.h>

#include "screenshare/viewer/ZTTransformLayer.h"

namespace {

using Entries = std::vector<ZTFocusNeighbour>;

TEST(FocusLayoutTest, EachMonitorGoesToTheStripItOverlapsMostInEdgeOrder) {
  const ZTRect view{100, 100, 200, 200};
  const std::vector<ZTRect> monitors{
      {150, 0, 250, 95},     // above, 250 pixels of the strip
      {0, 50, 120, 100},     // above, further left: first of its list
      {200, 95, 300, 300},   // 25 above-right corner pixels would not win: the right strip has 1000
      {500, 500, 600, 600},  // touches no strip
      {60, 120, 100, 160},   // left
  };
  const std::vector<bool> updated{false, true, false, true, false};
  const ZTFocusLayout layout = focuslayout::neighbours(monitors, view, updated);
  EXPECT_EQ(layout.above, (Entries{{1, true, true}, {0, false, false}}));
  EXPECT_EQ(layout.right, (Entries{{2, false, true}}));
  EXPECT_EQ(layout.left, (Entries{{4, false, true}}));
  EXPECT_TRUE(layout.below.empty());
}

TEST(FocusLayoutTest, TheViewIsTheMonitorHoldingTheAreaElseTheMonitorsMostlyInIt) {
  const std::vector<ZTRect> monitors{{0, 0, 100, 100}, {100, 0, 200, 100}};
  struct Case {
    ZTRect visible;
    ZTRect view;
    bool single;
    int32_t best;
    std::vector<bool> updatedAfter;
  } cases[] = {
      {{110, 10, 190, 90}, {100, 0, 200, 100}, true, 1, {true, false}},
      {{20, 0, 180, 100}, {0, 0, 200, 100}, false, 0, {false, false}},  // 80% of each: both, a tie goes low
      {{50, 0, 150, 100}, {50, 0, 150, 100}, false, 0, {true, true}},   // half of each: the area itself
  };
  for (const Case& c : cases) {
    std::vector<bool> updated{true, true};
    const ZTFocusView found = focuslayout::findView(monitors, c.visible, updated);
    EXPECT_EQ(found.view, c.view) << c.visible.left << "," << c.visible.right;
    EXPECT_EQ(found.single, c.single);
    EXPECT_EQ(found.best, c.best);
    EXPECT_EQ(updated, c.updatedAfter) << "the marks of the monitors in view are cleared";
  }
}

class RecordingLayoutListener : public IZTFocusLayoutListener {
 public:
  void handleFocusLayout(const ZTFocusLayout& layout) override { told.push_back(layout); }
  std::vector<ZTFocusLayout> told;
};

// Three monitors in a row with a fourth below the middle one; a 200 x 200 view at scale 1.
class FocusCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(transform.setSourceRect({0, 0, 600, 400}).isError());
    ASSERT_FALSE(transform.setDisplayRect({0, 0, 200, 200}).isError());
    ASSERT_FALSE(transform.setFocusRects(monitors, false, false).isError());
    transform.addFocusLayoutListener(&listener);
    transform.addFocusLayoutListener(&listener);
  }
  const std::vector<ZTRect> monitors{{0, 0, 200, 200}, {200, 0, 400, 200}, {400, 0, 600, 200}, {200, 200, 400, 400}};
  std::shared_ptr<ZTMutex> lock = std::make_shared<ZTMutex>(u"CViewPlugin");
  ZTTransformLayer transform{lock, 32};
  RecordingLayoutListener listener;
};

TEST_F(FocusCheckTest, TheMonitorsAroundTheViewAreToldOnceAndAgainWhenTheyChange) {
  transform.setTranslation(200, 0);
  transform.checkFocusLayout();
  ASSERT_EQ(listener.told.size(), 1u) << "a listener added twice is told once";
  EXPECT_EQ(listener.told[0].left, (Entries{{0, false, true}}));
  EXPECT_EQ(listener.told[0].right, (Entries{{2, false, true}}));
  EXPECT_EQ(listener.told[0].below, (Entries{{3, false, true}}));
  EXPECT_TRUE(listener.told[0].above.empty());
  transform.checkFocusLayout();
  EXPECT_EQ(listener.told.size(), 1u) << "the same layout is not sent again";

  transform.handleScreenUpdate({400, 0, 600, 200});
  transform.checkFocusLayout();
  ASSERT_EQ(listener.told.size(), 2u);
  EXPECT_EQ(listener.told[1].right, (Entries{{2, true, true}})) << "the right neighbour was updated";
  EXPECT_EQ(transform.updatedFocusRects(), (std::vector<bool>(4, false))) << "marks start over once told";
  transform.checkFocusLayout();
  EXPECT_EQ(listener.told.size(), 2u);

  transform.setTranslation(0, 0);
  transform.checkFocusLayout();
  ASSERT_EQ(listener.told.size(), 3u);
  EXPECT_EQ(listener.told[2].right, (Entries{{1, false, true}}));
  EXPECT_TRUE(listener.told[2].left.empty() && listener.told[2].below.empty());

  transform.removeFocusLayoutListener(&listener);
  transform.setTranslation(200, 0);
  transform.checkFocusLayout();
  EXPECT_EQ(listener.told.size(), 3u);
}

TEST_F(FocusCheckTest, AViewAlmostWhollyOnOneMonitorIsHeldToItWithoutATelling) {
  ASSERT_FALSE(transform.setUseFocusRect(-1, true, false, false).isError());
  transform.checkFocusLayout();
  ASSERT_EQ(listener.told.size(), 1u);
  listener.told.clear();
  transform.setAutoConstrainScrolling(true);
  transform.setTranslation(205, 0);
  transform.checkFocusLayout();
  EXPECT_TRUE(listener.told.empty());
  EXPECT_EQ(transform.focusIndex(), 1);
  EXPECT_TRUE(transform.constrainScrolling());
  EXPECT_EQ(transform.coordinates().getScrollX(), 200) << "moved onto the monitor";
  transform.checkFocusLayout();
  ASSERT_EQ(listener.told.size(), 1u) << "the next check tells the layout around it";
  EXPECT_EQ(listener.told[0].below, (Entries{{3, false, true}}));
}

TEST_F(FocusCheckTest, WithoutMonitorsTheListsAreEmptyAndToldOnlyWhenTheyWereNot) {
  transform.setTranslation(200, 0);
  transform.checkFocusLayout();
  ASSERT_EQ(listener.told.size(), 1u);
  ASSERT_FALSE(transform.setFocusRects({}, false, false).isError());
  transform.setTranslation(0, 0);
  transform.checkFocusLayout();
  ASSERT_EQ(listener.told.size(), 2u);
  EXPECT_EQ(listener.told[1], ZTFocusLayout{});
  transform.setTranslation(100, 0);
  transform.checkFocusLayout();
  EXPECT_EQ(listener.told.size(), 2u);
}

}  // namespace

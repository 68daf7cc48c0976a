// Ending a running screen saver: with a scripted screen saver and clock, and on a private Xvfb.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "launcher/plugin/ZTScreenSaver.h"
#include "pal/desktop/PalDisplayX11.h"
#include "pal/tests/gui/PalGuiXvfb.h"

namespace {

// What the scripted screen saver saw and answers.
struct SaverScript {
  bool readable = true;
  bool running = false;
  // Motions that end it; a screen saver that never stops has none.
  bool stopsOnMotion = true;
  std::vector<std::pair<int32_t, int32_t>> moves;
  int32_t reads = 0;
};

class ScriptedSaver final : public pal::desktop::ScreenSaver {
 public:
  explicit ScriptedSaver(SaverScript& script) : s_(script) {}
  bool readRunning(bool& running) override {
    ++s_.reads;
    if (!s_.readable) return false;
    running = s_.running;
    return true;
  }
  void screenCentre(int32_t& x, int32_t& y) override {
    x = 512;
    y = 384;
  }
  bool movePointer(int32_t x, int32_t y) override {
    s_.moves.emplace_back(x, y);
    if (s_.stopsOnMotion && s_.moves.size() == 2) s_.running = false;
    return true;
  }

 private:
  SaverScript& s_;
};

// The services over a script and a clock that only sleeping moves.
struct ScriptedServices {
  SaverScript script;
  bool display = true;
  uint32_t now = 1000;
  std::vector<uint32_t> sleeps;
  int32_t desktopSwitches = 0;
  ZTScreenSaver::Services services() {
    ZTScreenSaver::Services s;
    s.open = [this]() -> std::unique_ptr<pal::desktop::ScreenSaver> {
      if (!display) return nullptr;
      return std::make_unique<ScriptedSaver>(script);
    };
    s.toInputDesktop = [this] {
      ++desktopSwitches;
      return ZTResult(ZTError::eNoError);
    };
    s.tickCount = [this] { return now; };
    s.sleep = [this](uint32_t ms) {
      sleeps.push_back(ms);
      now += ms;
    };
    return s;
  }
  uint32_t slept() const {
    uint32_t total = 0;
    for (uint32_t ms : sleeps) total += ms;
    return total;
  }
};

TEST(ZTScreenSaverTest, NoScreenSaverRunningMovesNothingAndAnswersAtOnce) {
  ScriptedServices s;
  EXPECT_FALSE(ZTScreenSaver::stopIfRunning(2000, s.services()));
  EXPECT_TRUE(s.script.moves.empty());
  EXPECT_TRUE(s.sleeps.empty()) << "not even the extra wait";
  EXPECT_EQ(s.desktopSwitches, 0);
}

TEST(ZTScreenSaverTest, TheMovesAboveLeftOfTheCentreAndToItEndTheScreenSaver) {
  for (const int32_t wait : {0, 2000}) {
    SCOPED_TRACE(wait);
    ScriptedServices s;
    s.script.running = true;
    EXPECT_FALSE(ZTScreenSaver::stopIfRunning(wait, s.services()));
    const std::vector<std::pair<int32_t, int32_t>> moves{{502, 374}, {512, 384}};
    EXPECT_EQ(s.script.moves, moves);
    EXPECT_EQ(s.desktopSwitches, 1);
    EXPECT_EQ(s.script.reads, 2) << "read before and once after the moves";
    EXPECT_EQ(s.slept(), static_cast<uint32_t>(wait));
  }
}

// One that does not stop is polled every 500 ms for 8 s from the start, then the extra wait.
TEST(ZTScreenSaverTest, AScreenSaverThatDoesNotStopIsPolledForEightSeconds) {
  ScriptedServices s;
  s.script.running = true;
  s.script.stopsOnMotion = false;
  EXPECT_TRUE(ZTScreenSaver::stopIfRunning(300, s.services()));
  ASSERT_FALSE(s.sleeps.empty());
  EXPECT_EQ(s.sleeps.back(), 300u);
  s.sleeps.pop_back();
  EXPECT_EQ(s.sleeps, std::vector<uint32_t>(16, 500));
  EXPECT_EQ(s.script.reads, 18);
}

// A state that cannot be read counts as running, so the answer is true.
TEST(ZTScreenSaverTest, AnUnreadableStateCountsAsRunning) {
  for (const bool display : {true, false}) {
    SCOPED_TRACE(display);
    ScriptedServices s;
    s.display = display;
    s.script.readable = false;
    EXPECT_TRUE(ZTScreenSaver::stopIfRunning(0, s.services()));
    EXPECT_EQ(s.slept(), 8000u);
    EXPECT_EQ(s.script.moves.size(), display ? 2u : 0u);
  }
}

TEST(ZTScreenSaverTest, EndsTheScreenSaverOfAnXDisplay) {
  pal::x11test::PrivateXvfb server;
  if (!pal::x11test::PrivateXvfb::installed()) GTEST_SKIP() << "no Xvfb";
  const std::string display = server.display();
  ASSERT_FALSE(display.empty());
  ZTScreenSaver::Services services = ZTScreenSaver::Services::defaults();
  services.open = [&] { return pal::desktop::openX11ScreenSaver(display.c_str()); };
  const std::unique_ptr<pal::desktop::X11TestPainter> painter = pal::desktop::X11TestPainter::open(display.c_str());
  const std::unique_ptr<pal::desktop::ScreenSaver> saver = pal::desktop::openX11ScreenSaver(display.c_str());
  ASSERT_NE(painter, nullptr);
  ASSERT_NE(saver, nullptr);
  EXPECT_FALSE(ZTScreenSaver::stopIfRunning(0, services)) << "none runs yet";
  ASSERT_TRUE(painter->setScreenSaver(true));
  bool running = false;
  ASSERT_TRUE(saver->readRunning(running));
  ASSERT_TRUE(running);
  EXPECT_FALSE(ZTScreenSaver::stopIfRunning(0, services)) << "the running one ended";
  ASSERT_TRUE(saver->readRunning(running));
  EXPECT_FALSE(running);
}

}  // namespace

// Two clipboard plug-ins on two private Xvfb displays, with a relay in the place of session
// control that hands each side's records to the other: text copied on one display (by xclip, or a
// small X client of our own) reaches the other display's clipboard and back, a plug-in's own write
// is never reported, a burst of changes is reported once, and nothing echoes back.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "clipboard/CClipboardImpl.h"
#include "clipboard/CClipboardPlugin.h"
#include "pal/desktop/PalClipboard.h"
#include "pal/tests/gui/PalGuiXvfb.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"

namespace clipboardx11test {

// Shaped as the inter-process clipboard interface, which this module does not build on.
class IListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) = 0;
};
class IBoard : public IIdentifiedRemotable {
 public:
  virtual ZTResult initialize(bool flag) = 0;
  virtual ZTResult setClipboardData(const ZTContainer& data) = 0;
  virtual ZTResult clearClipboard() = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IListener>& listener) = 0;
};
using Plugin = CClipboardPlugin<IBoard, IListener>;

// Hands every record of its side to the other side, as session control does through the session.
class Relay : public CRemotableObject<IListener> {
 public:
  ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) override {
    ++reports;
    return other ? other->setClipboardData(data) : ZTResult(ZTError::eNoError);
  }
  std::shared_ptr<Plugin> other;
  std::atomic<int> reports{0};
};

struct Display {
  int32_t server = -1;
  std::string name;
  ~Display() {
    if (server > 0) {
      tvqtest::killProcess(server);
      tvqtest::reapChild(server);
    }
  }
};

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class ClipboardX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (Display* d : {&a, &b}) {
      d->name = pal::x11test::startXvfb("/usr/bin/Xvfb", d->server);
      ASSERT_FALSE(d->name.empty()) << "no Xvfb came up";
    }
    clientA = pal::desktop::Clipboard::openX11(a.name.c_str(), nullptr);
    clientB = pal::desktop::Clipboard::openX11(b.name.c_str(), nullptr);
    ASSERT_TRUE(clientA && clientB);
  }
  void TearDown() override {
    plugins[0].reset();
    plugins[1].reset();
    setClipboardDisplay({});
  }
  void startPlugins() {
    for (int i = 0; i < 2; ++i) {
      setClipboardDisplay(i == 0 ? a.name : b.name);
      plugins[i] = std::make_shared<Plugin>(pool);
      ASSERT_EQ(plugins[i]->initialize(false).getCode(), ZTError::eNoError);
      ASSERT_EQ(plugins[i]->registerListener(relays[i]).getCode(), ZTError::eNoError);
    }
    relays[0]->other = plugins[1];
    relays[1]->other = plugins[0];
  }
  uint64_t processed(int i) { return static_cast<CClipboardImpl*>(plugins[i]->platform())->processedChanges(); }
  static bool shows(pal::desktop::Clipboard& client, const std::u16string& text) {
    return tvqtest::eventually([&] {
      std::u16string now;
      return client.getText(now) && now == text;
    });
  }

  Display a, b;
  std::unique_ptr<pal::desktop::Clipboard> clientA, clientB;
  std::shared_ptr<ZTDynamicThreadPool> pool = std::make_shared<ZTDynamicThreadPool>(u"ClipboardX11", 3, 10, 30);
  std::shared_ptr<Relay> relays[2] = {std::make_shared<Relay>(), std::make_shared<Relay>()};
  std::shared_ptr<Plugin> plugins[2];
};

TEST_F(ClipboardX11Test, TextCrossesBothWaysWithoutEchoes) {
  ASSERT_TRUE(clientA->setText(u"there before the start"));
  startPlugins();
  // Copied on A by a real X client.
  if (std::filesystem::exists("/usr/bin/xclip")) {
    ASSERT_TRUE(tvqtest::shellRun("printf 'copied on A \\360\\237\\230\\200' | DISPLAY=" + a.name +
                                  " xclip -selection clipboard -i"));
  } else {
    ASSERT_TRUE(clientA->setText(u"copied on A \U0001F600"));
  }
  ASSERT_TRUE(shows(*clientB, u"copied on A \U0001F600"));
  EXPECT_EQ(relays[0]->reports.load(), 1) << "the text present at the start is not reported";
  // B processes the change its own write made, and reports nothing of it.
  ASSERT_TRUE(tvqtest::eventually([&] { return processed(1) >= 1; }));
  EXPECT_EQ(relays[1]->reports.load(), 0) << "the plug-in's own write came back as a change";

  ASSERT_TRUE(clientB->setText(u"back from B"));
  ASSERT_TRUE(shows(*clientA, u"back from B"));
  ASSERT_TRUE(tvqtest::eventually([&] { return processed(0) >= 2; }));
  EXPECT_EQ(relays[1]->reports.load(), 1);
  EXPECT_EQ(relays[0]->reports.load(), 1) << "a change sent B to A was sent back";
  if (std::filesystem::exists("/usr/bin/xclip")) {
    std::string out;
    ASSERT_TRUE(tvqtest::shellOutput("DISPLAY=" + a.name + " xclip -selection clipboard -o", out));
    EXPECT_EQ(out, "back from B");
  }
}

TEST_F(ClipboardX11Test, BurstOfChangesIsReportedOnce) {
  startPlugins();
  for (int n = 0; n < 10; ++n) ASSERT_TRUE(clientA->setText(u16("burst " + std::to_string(n))));
  ASSERT_TRUE(shows(*clientB, u"burst 9"));
  ASSERT_TRUE(tvqtest::eventually([&] { return processed(0) >= 1 && processed(1) >= 1; }));
  EXPECT_EQ(relays[0]->reports.load(), 1);
  EXPECT_EQ(relays[1]->reports.load(), 0);
}

TEST_F(ClipboardX11Test, ClearOnDestructionEmptiesTheClipboard) {
  for (bool clear : {false, true}) {
    setClipboardDisplay(a.name);
    auto plugin = std::make_shared<Plugin>(pool);
    ASSERT_EQ(plugin->initialize(clear).getCode(), ZTError::eNoError);
    ASSERT_TRUE(clientA->setText(u"kept?"));
    plugin.reset();
    std::u16string now;
    ASSERT_TRUE(clientA->getText(now));
    EXPECT_EQ(now, clear ? u"" : u"kept?");
  }
}

}  // namespace clipboardx11test

// Two clipboard plug-ins on two private Xvfb displays, each with a relay in the place of session
// control: the relay sends its plug-in's records on its own session, both sessions joined to the
// loopback multicast stand-in (servers/mcast), and hands the records of the other participant to
// its plug-in. Text copied on one display (by xclip, or a small X client of our own) reaches the
// other display's clipboard and back, a plug-in's own write is never reported, a burst of changes
// is reported once, and nothing echoes back.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "clipboard/CClipboardImpl.h"
#include "clipboard/CClipboardPlugin.h"
#include "pal/desktop/PalClipboard.h"
#include "pal/tests/gui/PalGuiXvfb.h"
#include "screenshare/channels/MulticastChannelsManager.h"
#include "screenshare/tests/channels/ChannelsPeer.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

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

constexpr int32_t kRecordChannel = 44;

// One participant's side of the sharing: its plug-in's records go out on its write channel; the
// records another participant wrote come in through its read channel and go to its plug-in.
class Relay : public CRemotableObject<IListener>, public IReadChannelListener {
 public:
  ZTResult join(uint16_t port) {
    ZTResult r = channelpeer::join(port, session_, own_);
    if (r.isError()) return r;
    if ((r = RecordableChannelsManagerFactory::create(session_, RecordableChannelsManagerFactory::kChatSpace, manager_))
            .isError())
      return r;
    if ((r = manager_->createWriteChannel(kRecordChannel, comm::mcapi::IdSet{2}, 0, writer_)).isError()) return r;
    return manager_->createReadChannel(kRecordChannel, {2}, this, reader_);
  }
  void leave() {
    reader_.reset();
    writer_.reset();
    manager_.reset();
    if (session_) session_->leave();
    session_.reset();
  }
  ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) override {
    ++reports;
    return writer_->send(data);
  }
  ZTResult packetReceived(const PacketData& record) override {
    handOn(record);
    return ZTError::eNoError;
  }
  // A record older than the read channel's start comes with the whole history: the newest counts.
  ZTResult packetsReplayed(const std::vector<PacketData>& records) override {
    if (!records.empty()) handOn(records.back());
    return ZTError::eNoError;
  }

  std::shared_ptr<Plugin> plugin;
  std::atomic<int> reports{0};

 private:
  void handOn(const PacketData& record) {
    const int32_t author = PacketData::getAnchor(record), id = PacketData::getPacketId(record);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (author == own_ || !handed_.insert({author, id}).second) return;
    }
    if (plugin) plugin->setClipboardData(PacketData::getContent(record));
  }

  std::shared_ptr<comm::mcapi::IMSession> session_;
  int32_t own_ = 0;
  std::shared_ptr<IChannelsManager> manager_;
  std::shared_ptr<IWriteChannel> writer_;
  std::shared_ptr<IReadChannel> reader_;
  std::mutex mutex_;
  std::set<std::pair<int32_t, int32_t>> handed_;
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
    const std::string ready = folder.file("server-ready");
    server = tvqtest::spawnProgram(TVQ_CLIPBOARD_MCAST_STANDIN,
                                   {"--port", "0", "--server-id", std::to_string(channelpeer::kServerId), "--session",
                                    std::to_string(channelpeer::kSession), "--ready-file", ready})
                 .pid;
    int64_t port = 0;
    ASSERT_TRUE(server > 0 && channelpeer::awaitValue(ready, port)) << "the multicast stand-in did not start";
    for (auto& relay : relays) {
      const ZTResult joined = relay->join(static_cast<uint16_t>(port));
      ASSERT_FALSE(joined.isError()) << channelpeer::describe(joined);
    }
  }
  void TearDown() override {
    for (auto& relay : relays) relay->plugin.reset();
    plugins[0].reset();
    plugins[1].reset();
    for (auto& relay : relays) relay->leave();
    setClipboardDisplay({});
    if (server > 0) {
      tvqtest::killProcess(server);
      tvqtest::reapChild(server);
    }
  }
  void startPlugins() {
    for (int i = 0; i < 2; ++i) {
      setClipboardDisplay(i == 0 ? a.name : b.name);
      plugins[i] = std::make_shared<Plugin>(pool);
      ASSERT_EQ(plugins[i]->initialize(false).getCode(), ZTError::eNoError);
      ASSERT_EQ(plugins[i]->registerListener(relays[i]).getCode(), ZTError::eNoError);
    }
    relays[0]->plugin = plugins[0];
    relays[1]->plugin = plugins[1];
  }
  uint64_t processed(int i) { return static_cast<CClipboardImpl*>(plugins[i]->platform())->processedChanges(); }
  static bool shows(pal::desktop::Clipboard& client, const std::u16string& text) {
    return tvqtest::eventually([&] {
      std::u16string now;
      return client.getText(now) && now == text;
    });
  }

  Display a, b;
  tvqtest::TempFolder folder{"tvq-clipboard-x11"};
  int32_t server = -1;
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

// The clipboard plug-in over a scripted platform part: the records it raises for local changes,
// the length cut, records it refuses, listeners, and the platform factory's absence.
#include "clipboard/CClipboardPlugin.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "testsupport/TvqEventually.h"

namespace clipboardplugintest {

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

struct Board {
  std::mutex mutex;
  ZTString text = u"untouched";
  int clears = 0;
  IClipboardImplListener* listener = nullptr;
};

class ScriptedImpl : public IClipboardImpl {
 public:
  explicit ScriptedImpl(Board& board) : board_(board) {}
  ZTResult initialize(IClipboardImplListener* listener) override {
    board_.listener = listener;
    return ZTError::eNoError;
  }
  ZTResult getClipboard(ZTContainer& c) override {
    c.setString(kClipboardTextMember, board_.text);
    return ZTError::eNoError;
  }
  ZTResult setClipboard(const ZTContainer& c) override {
    c.getString(kClipboardTextMember, board_.text);
    return ZTError::eNoError;
  }
  ZTResult clearClipboard() override {
    ++board_.clears;
    board_.text.clear();
    return ZTError::eNoError;
  }

 private:
  Board& board_;
};

class ScriptedFactory : public ClipboardImplFactory {
 public:
  explicit ScriptedFactory(Board* board) : board_(board) {}
  ZTResult create(std::unique_ptr<IClipboardImpl>& out) override {
    if (!board_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    out = std::make_unique<ScriptedImpl>(*board_);
    return ZTError::eNoError;
  }

 private:
  Board* board_;
};

class Records : public CRemotableObject<IListener> {
 public:
  ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) override {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(data);
    return ZTError::eNoError;
  }
  // The text of record `n`, once it came.
  ZTString text(size_t n) {
    if (!tvqtest::eventually([&] {
          std::lock_guard<std::mutex> lock(mutex);
          return records.size() > n;
        }))
      return u"<none>";
    std::lock_guard<std::mutex> lock(mutex);
    ZTContainer decoded;
    EXPECT_FALSE(CClipboardData(records[n]).decode(decoded).isError());
    ZTString out;
    decoded.getString(kClipboardTextMember, out);
    return out;
  }
  std::mutex mutex;
  std::vector<ZTContainer> records;
};

class ClipboardPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClipboardImplFactory::install(&factory);
    ASSERT_EQ(plugin->initialize(false).getCode(), ZTError::eNoError);
    ASSERT_EQ(plugin->registerListener(records).getCode(), ZTError::eNoError);
  }
  void TearDown() override { ClipboardImplFactory::install(nullptr); }
  void changeLocally(const ZTString& text) {
    ZTContainer c;
    c.setString(kClipboardTextMember, text);
    board.listener->localClipboardChanged(c);
  }

  Board board;
  ScriptedFactory factory{&board};
  std::shared_ptr<ZTDynamicThreadPool> pool = std::make_shared<ZTDynamicThreadPool>(u"ClipboardTest", 3, 10, 30);
  std::shared_ptr<Plugin> plugin = std::make_shared<Plugin>(pool);
  std::shared_ptr<Records> records = std::make_shared<Records>();
};

TEST_F(ClipboardPluginTest, LocalChangeBecomesARecordCutToTheLimit) {
  const ZTString limit(u'x', CClipboardData::kMaxTextUnits);
  changeLocally(limit);
  EXPECT_EQ(records->text(0), limit) << "a text of exactly the limit travels whole";
  changeLocally(ZTString(u'y', CClipboardData::kMaxTextUnits + 1));
  EXPECT_EQ(records->text(1), ZTString(u'y', CClipboardData::kMaxTextUnits));
  changeLocally(u"");
  EXPECT_EQ(records->text(2), ZTString(u""));
}

TEST_F(ClipboardPluginTest, RecordsPutTheirTextOnTheClipboardAndCorruptOnesChangeNothing) {
  CClipboardData record;
  ZTContainer text;
  text.setString(kClipboardTextMember, u"from the other side");
  ASSERT_FALSE(record.encode(text).isError());
  ASSERT_EQ(plugin->setClipboardData(record).getCode(), ZTError::eNoError);
  EXPECT_EQ(board.text, ZTString(u"from the other side"));
  CClipboardData corrupt;
  const uint8_t junk[] = {1, 2, 3, 4, 5};
  corrupt.setMemBlock(kClipboardTextDataMember, ZTMemBlock(junk, sizeof(junk)));
  EXPECT_EQ(plugin->setClipboardData(corrupt).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(board.text, ZTString(u"from the other side"));
}

TEST_F(ClipboardPluginTest, ListenersAndInterfaces) {
  EXPECT_EQ(plugin->registerListener(records).getCode(), ZTError::eExists);
  EXPECT_EQ(plugin->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  std::shared_ptr<IRemotable> out;
  EXPECT_EQ(plugin->queryInterface(kClipboardInterfaceId, out).getCode(), ZTError::eNoError);
  EXPECT_EQ(std::dynamic_pointer_cast<IBoard>(out).get(), static_cast<IBoard*>(plugin.get()));
  EXPECT_EQ(plugin->queryInterface(kPluginInterfaceId, out).getCode(), ZTError::eInvalidType);
  EXPECT_EQ(plugin->unregisterListener(records).getCode(), ZTError::eNoError);
  changeLocally(u"nobody hears this");
  auto marker = std::make_shared<Records>();
  ASSERT_EQ(plugin->registerListener(marker).getCode(), ZTError::eNoError);
  changeLocally(u"marker");
  EXPECT_EQ(marker->text(0), ZTString(u"marker"));
  EXPECT_TRUE(records->records.empty());
}

TEST_F(ClipboardPluginTest, DestructionClearsOnlyWhenAsked) {
  for (bool clear : {false, true}) {
    auto other = std::make_shared<Plugin>(pool);
    ASSERT_EQ(other->initialize(clear).getCode(), ZTError::eNoError);
    const int before = board.clears;
    other.reset();
    EXPECT_EQ(board.clears - before, clear ? 1 : 0);
  }
}

TEST_F(ClipboardPluginTest, NoPlatformPartFailsInitialize) {
  ScriptedFactory none(nullptr);
  ClipboardImplFactory::install(&none);
  auto other = std::make_shared<Plugin>(pool);
  EXPECT_EQ(other->initialize(false).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(other->clearClipboard().getCode(), ZTError::eNoError);
}

}  // namespace clipboardplugintest

// Shared spaces over a stand-in bus of sessions: slots, listeners, removals, packets that must be
// dropped, the receive back-off, and the packet as Python's zlib reads it.
#include "session/mcapi/MSharedSpace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "processes/tests/payload/SharedObjPacketScript.h"
#include "session/mcapi/MSharedSpaceAgent.h"
#include "session/tests/mcapi/FakeSharedSession.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "testsupport/TvqTimeScale.h"

namespace {

using namespace sharedtest;

// One call to a listener. For a removal only the owner and the name are filled in: created is
// false, value stays 0 and object is null.
struct Heard {
  bool created = false;
  int32_t owner = 0;
  std::u16string name;
  int32_t value = 0;
  std::shared_ptr<MSharedObjLeaf> object;
};

// Keeps every call in the order it came. Calls can arrive on another thread than the test's, so
// the list is touched only under the mutex and is handed out as a copy.
class RecordingListener : public CRemotableObject<IMSharedObjListener> {
 public:
  ZTResult createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& object) override {
    Heard h{true, object->owner, object->name.c_str(), 0, object};
    // The value is read during the call, so the record keeps the state as it was announced even if
    // the shared object changes later.
    object->getInt32(u"value", h.value);
    push(std::move(h));
    return ZTError::eNoError;
  }
  ZTResult destroyMSharedObjEvent(int32_t owner, const ZTString& name) override {
    push(Heard{false, owner, name.c_str(), 0, nullptr});
    return ZTError::eNoError;
  }
  // Waits (bounded) until at least `count` calls came and answers all of them.
  std::vector<Heard> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A time-out is not reported: the list is returned as it stands, so callers check the size
    // before they index into it. It can also hold more than count entries. The time scale
    // stretches the five seconds for slow runs.
    wake_.wait_for(lock, std::chrono::seconds(5 * tvqtest::timeScale()), [&] { return heard_.size() >= count; });
    return heard_;
  }
  // Does not wait. It serves to show that a listener has heard nothing further, once another event
  // has proved that the work is done.
  std::vector<Heard> now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  void push(Heard h) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back(std::move(h));
    wake_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Heard> heard_;
};

// Two participants on one bus: 11 with join value 3 and 12 with join value 1, each with a space on
// channel 10. What spaceA commits reaches spaceB through the bus.
class MSharedSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sessionA = std::make_shared<FakeSharedSession>(bus, 11, 3);
    sessionB = std::make_shared<FakeSharedSession>(bus, 12, 1);
    ASSERT_EQ(MSharedSpace::open(sessionA, 10, 0, 1, spaceA).getCode(), ZTError::eNoError);
    ASSERT_EQ(MSharedSpace::open(sessionB, 10, 0, 1, spaceB).getCode(), ZTError::eNoError);
  }
  // The spaces close first, because closing unsubscribes the leaf and gives it back to the
  // session, which must still exist then.
  void TearDown() override {
    spaceA.reset();
    spaceB.reset();
  }
  // Checks with EXPECT because ASSERT cannot be used in a function that returns a value. A failed
  // creation gives null; a failed commit is reported, but the root is returned all the same.
  std::shared_ptr<MSharedObjRoot> commitRoot(MSharedSpace& space, const char16_t* name, int32_t value) {
    std::shared_ptr<MSharedObjRoot> root;
    EXPECT_EQ(space.createSharedObject(name, root).getCode(), ZTError::eNoError);
    if (!root) return nullptr;
    root->setInt32(u"value", value);
    int64_t stamp = 0;
    EXPECT_EQ(root->commit(stamp).getCode(), ZTError::eNoError);
    return root;
  }
  // A packet as another participant's session hands it over.
  void inject(FakeSharedSession& to, int32_t author, std::vector<uint8_t> bytes) {
    auto data = std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    to.deliver(std::make_shared<MSlottedPacketEvent>(comm::types::ChannelUUId{MSharedChannelLeaf::kAuthor, 10}, author,
                                                     1, data));
  }

  // Declared first and so destroyed last, after the sessions that were built on it.
  FakeBus bus;
  std::shared_ptr<FakeSharedSession> sessionA;
  std::shared_ptr<FakeSharedSession> sessionB;
  std::unique_ptr<MSharedSpace> spaceA;
  std::unique_ptr<MSharedSpace> spaceB;
};

TEST_F(MSharedSpaceTest, OpeningActivatesOnlyForJoinValueThreeAndClosingGivesTheChannelBack) {
  EXPECT_EQ(sessionA->activated, std::vector<int32_t>{10});
  // Two entries are still one activation: activateSharedChannel takes two id sets, and both are
  // {2} here.
  ASSERT_EQ(sessionA->accessLists.size(), 2u);
  EXPECT_EQ(sessionA->accessLists[0], IdSet{2});
  EXPECT_EQ(sessionA->accessLists[1], IdSet{2});
  EXPECT_TRUE(sessionB->activated.empty()) << "join value 1 does not activate";
  ASSERT_EQ(sessionB->leaves.size(), 1u);
  // This copy of the pointer keeps the leaf alive, so its state can be read after the space has
  // closed.
  auto leaf = sessionB->leaves[0];
  EXPECT_TRUE(leaf->subscribed);
  spaceB.reset();
  EXPECT_FALSE(leaf->subscribed);
  ASSERT_EQ(sessionB->destroyed.size(), 1u);
  // The session records channels by their interface type, so the leaf is cast to that type before
  // the addresses are compared.
  EXPECT_EQ(sessionB->destroyed[0].get(), static_cast<IMChannel*>(leaf.get()));

  std::unique_ptr<MSharedSpace> none;
  EXPECT_EQ(MSharedSpace::open(nullptr, 10, 0, 1, none).getCode(), ZTError::eSomeError);
  EXPECT_EQ(none, nullptr);
}

// A root gets its slot with its first commit and keeps it. Two roots committed in turn, twice
// over, therefore send on 1, 2, 1, 2 and not on 1, 2, 3, 4.
TEST_F(MSharedSpaceTest, SlotsOneTwoAreGivenInCommitOrderAndReused) {
  auto first = commitRoot(*spaceA, u"first", 1);
  auto second = commitRoot(*spaceA, u"second", 2);
  int64_t stamp = 0;
  ASSERT_EQ(first->commit(stamp).getCode(), ZTError::eNoError);
  ASSERT_EQ(second->commit(stamp).getCode(), ZTError::eNoError);
  std::vector<int32_t> slots;
  for (const SentPacket& p : sessionA->sentPackets()) slots.push_back(p.slot);
  EXPECT_EQ(slots, (std::vector<int32_t>{1, 2, 1, 2}));
  // The variable now holds the stamp of the second root's last commit, which directly followed the
  // first root's. The fake session's time moves by one per commit, so the first root's stamp is
  // one less.
  EXPECT_EQ(first->timestamp, stamp - 1) << "each commit is stamped with the session time";
}

TEST_F(MSharedSpaceTest, AnotherParticipantSeesNewObjectsOnTheSpaceAndNewStatesOnTheObject) {
  auto onSpace = std::make_shared<RecordingListener>();
  ASSERT_EQ(spaceB->registerListener(onSpace).getCode(), ZTError::eNoError);
  auto root = commitRoot(*spaceA, u"settings", 5);
  std::vector<Heard> heard = onSpace->waitFor(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].created);
  EXPECT_EQ(heard[0].owner, 11) << "the owner is the packet's author";
  EXPECT_EQ(heard[0].name, u"settings");
  EXPECT_EQ(heard[0].value, 5);
  // The name travels inside the packet as the member "_name", but is taken out before listeners
  // see the object. Readers get it from the object's name field.
  EXPECT_EQ(heard[0].object->isMember(u"_name"), ZTStatus::eNo);
  EXPECT_EQ(heard[0].object->timestamp, root->timestamp);

  auto onObject = std::make_shared<RecordingListener>();
  ASSERT_EQ(heard[0].object->registerListener(onObject).getCode(), ZTError::eNoError);
  // Registering on an object that already has a state calls the listener right away. That is why
  // the commit below is awaited as the second call and not as the first.
  EXPECT_EQ(onObject->waitFor(1).size(), 1u) << "the object's state at once";
  root->setInt32(u"value", 6);
  int64_t stamp = 0;
  ASSERT_EQ(root->commit(stamp).getCode(), ZTError::eNoError);
  heard = onObject->waitFor(2);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].value, 6);
  EXPECT_EQ(onSpace->now().size(), 1u) << "a new state of a known object goes to the object's listeners";
  // The codes differ by cause: registering the same listener twice is a bad parameter, while
  // unregistering from an object that has no listeners at all is eSomeError.
  EXPECT_EQ(heard[0].object->registerListener(onObject).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(heard[0].object->unregisterListener(onObject).getCode(), ZTError::eNoError);
  EXPECT_EQ(heard[0].object->unregisterListener(onObject).getCode(), ZTError::eSomeError) << "no listeners left";
  EXPECT_EQ(spaceB->unregisterListener(onSpace).getCode(), ZTError::eNoError);
}

TEST_F(MSharedSpaceTest, ALateSpaceListenerHearsEveryObjectAtOnce) {
  commitRoot(*spaceA, u"a", 1);
  commitRoot(*spaceA, u"b", 2);
  commitRoot(*spaceA, u"c", 3);
  // Hears the three objects whether they arrived before or after it registered, so waiting for
  // three calls proves that spaceB knows them all. Only then does the late listener test the
  // immediate replay.
  auto waiting = std::make_shared<RecordingListener>();
  ASSERT_EQ(spaceB->registerListener(waiting).getCode(), ZTError::eNoError);
  // The three packets may still be on their way; once all arrived, a new listener hears all three.
  waiting->waitFor(3);
  auto late = std::make_shared<RecordingListener>();
  ASSERT_EQ(spaceB->registerListener(late).getCode(), ZTError::eNoError);
  std::vector<Heard> heard = late->waitFor(3);
  ASSERT_EQ(heard.size(), 3u);
  std::vector<std::u16string> names;
  for (const Heard& h : heard) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(spaceB->registerListener(late).getCode(), ZTError::eBadParameter);
}

TEST_F(MSharedSpaceTest, AnObjectListenerHearsNothingUntilTheObjectArrives) {
  // A leaf made by hand for an object that does not exist yet. Its listener is matched by name and
  // owner, here "later" from participant 11. The leaf holds a plain pointer to the space; as a
  // local it is gone before TearDown closes that space.
  MSharedObjLeaf later(u"later", 11, spaceB.get());
  auto onObject = std::make_shared<RecordingListener>();
  ASSERT_EQ(later.registerListener(onObject).getCode(), ZTError::eNoError);
  auto onSpace = std::make_shared<RecordingListener>();
  ASSERT_EQ(spaceB->registerListener(onSpace).getCode(), ZTError::eNoError);
  // This object gives the silence a meaning: once the space listener has heard it, packets are
  // known to flow, and the object listener must still be empty.
  commitRoot(*spaceA, u"other", 1);
  ASSERT_EQ(onSpace->waitFor(1).size(), 1u);
  EXPECT_TRUE(onObject->now().empty());
  commitRoot(*spaceA, u"later", 2);
  std::vector<Heard> heard = onObject->waitFor(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].value, 2);
  EXPECT_EQ(later.unregisterListener(onObject).getCode(), ZTError::eNoError);
}

TEST_F(MSharedSpaceTest, DestroyingACommittedRootTellsOnlyTheLocalListeners) {
  auto local = std::make_shared<RecordingListener>();
  auto remote = std::make_shared<RecordingListener>();
  ASSERT_EQ(spaceA->registerListener(local).getCode(), ZTError::eNoError);
  ASSERT_EQ(spaceB->registerListener(remote).getCode(), ZTError::eNoError);
  auto root = commitRoot(*spaceA, u"gone", 1);
  ASSERT_EQ(remote->waitFor(1).size(), 1u);
  ASSERT_EQ(local->waitFor(1).size(), 1u) << "the own commit is told locally too";
  // Taken before the removal, so that the comparison below shows no packet went out. The other
  // participant is not told and keeps its object.
  const size_t sent = sessionA->sentPackets().size();
  ASSERT_EQ(spaceA->destroySharedObject(root).getCode(), ZTError::eNoError);
  std::vector<Heard> heard = local->waitFor(2);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_FALSE(heard[1].created);
  EXPECT_EQ(heard[1].owner, 11);
  EXPECT_EQ(heard[1].name, u"gone");
  EXPECT_EQ(sessionA->sentPackets().size(), sent) << "nothing is sent";
  EXPECT_EQ(remote->now().size(), 1u);

  int64_t stamp = 0;
  // The test still holds the root, but the space has let go of it: a commit and a second removal
  // both fail.
  EXPECT_EQ(root->commit(stamp).getCode(), ZTError::eSomeError) << "a destroyed root commits nothing";
  EXPECT_EQ(spaceA->destroySharedObject(root).getCode(), ZTError::eSomeError);
  std::shared_ptr<MSharedObjRoot> uncommitted;
  // Creating an object takes its name even before the first commit, so the second creation fails
  // and leaves its pointer null. As nobody was told of the object, its removal is not announced
  // either.
  ASSERT_EQ(spaceA->createSharedObject(u"quiet", uncommitted).getCode(), ZTError::eNoError);
  std::shared_ptr<MSharedObjRoot> twice;
  EXPECT_EQ(spaceA->createSharedObject(u"quiet", twice).getCode(), ZTError::eSomeError);
  EXPECT_EQ(twice, nullptr);
  ASSERT_EQ(spaceA->destroySharedObject(uncommitted).getCode(), ZTError::eNoError);
  EXPECT_EQ(local->now().size(), 2u) << "an uncommitted root leaves without a word";
  // The listener registered earlier is still there, so an unknown one is a bad parameter and not
  // the "no listeners" error.
  EXPECT_EQ(spaceA->unregisterListener(std::make_shared<RecordingListener>()).getCode(), ZTError::eBadParameter);
}

TEST_F(MSharedSpaceTest, PacketsThatDoNotInflateOrParseAreDroppedAndTheNextOneCounts) {
  auto onSpace = std::make_shared<RecordingListener>();
  ASSERT_EQ(spaceB->registerListener(onSpace).getCode(), ZTError::eNoError);
  auto root = commitRoot(*spaceA, u"good", 7);
  ASSERT_EQ(onSpace->waitFor(1).size(), 1u);
  // A packet that is known to work, used as the base for the spoiled ones and sent again unchanged
  // at the end.
  const std::vector<uint8_t> good = sessionA->sentPackets().back().bytes;

  // Only the first four bytes change, to the highest value they can hold; the rest stays valid.
  // The receiver must not rely on that number when it sizes its output.
  std::vector<uint8_t> hugeN = good;
  hugeN[0] = hugeN[1] = hugeN[2] = hugeN[3] = 0xFF;
  std::vector<uint8_t> garbage = good;
  // The first eight bytes stay as sent and everything after them is altered, so the packet looks
  // right at its start and fails further in.
  for (size_t i = 8; i < garbage.size(); ++i) garbage[i] ^= 0x5A;
  const std::vector<std::vector<uint8_t>> bad = {hugeN, garbage, {0, 0, 0, 1}, {}};
  for (const auto& bytes : bad) inject(*sessionB, 30, bytes);
  // An event of another type on the same channel, which the space also has to pass over.
  sessionB->deliver(std::make_shared<MNewPacketEvent>(comm::types::ChannelUUId{MSharedChannelLeaf::kAuthor, 10}, 4));
  // The good packet comes last and from another author, 31 instead of 30. When it is heard, the
  // bad ones before it have been dealt with, and a total of exactly two calls shows that none of
  // them got through.
  inject(*sessionB, 31, good);
  std::vector<Heard> heard = onSpace->waitFor(2);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].owner, 31);
  EXPECT_EQ(heard[1].value, 7);
}

TEST_F(MSharedSpaceTest, PythonsZlibInflatesTheSentPacket) {
  if (!tvqtest::shellRun("python3 -c pass")) GTEST_SKIP() << "python3 is not installed; the packet is not checked";
  // The umlaut in the name checks the encoding: in the script's output it must appear as the two
  // UTF-8 bytes C3 BC.
  auto root = commitRoot(*spaceA, u"Einstellungen ü", 42);
  const std::vector<uint8_t> packet = sessionA->sentPackets().back().bytes;
  tvqtest::TempFolder folder;
  folder.write("packet.bin", packet);
  std::string out;
  ASSERT_TRUE(tvqtest::python(sharedobjtest::kReadPacket, {folder.file("packet.bin")}, out));
  EXPECT_EQ(out.substr(0, out.find('\n')), "True True True");
  EXPECT_NE(out.find("Einstellungen \xC3\xBC"), std::string::npos) << out;
  EXPECT_NE(out.find("_timestamp"), std::string::npos) << out;
  EXPECT_NE(out.find(std::to_string(root->timestamp)), std::string::npos) << out;
}

TEST_F(MSharedSpaceTest, ContentOfHighEntropyTravelsWhole) {
  // Random characters from all over the plane: as close to incompressible as UTF-8 text gets.
  std::u16string noise;
  // A fixed seed gives the same text on every run, and unsigned overflow wraps by definition. The
  // first round gives 3554416254: shifted by 8 it leaves 0 modulo 3, so the first range is chosen,
  // and shifted by 12 it leaves 0x1DC1 modulo 0x5000, which makes the character 0x6BC1.
  uint32_t seed = 12345;
  for (int i = 0; i < 60000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t pick = (seed >> 8) % 3;
    // The three ranges are 0x4E00 to 0x9DFF, 0xA0 to 0x79F and 0x30 to 0x79, which take three, two
    // and one bytes in UTF-8. None contains a zero or a surrogate, so the text is valid and
    // c_str() does not cut it short.
    const char16_t c = pick == 0 ? static_cast<char16_t>(0x4E00 + (seed >> 12) % 0x5000)
                                 : static_cast<char16_t>(pick == 1 ? 0xA0 + (seed >> 12) % 0x700 : 0x30 + (seed >> 12) % 0x4A);
    noise.push_back(c);
  }
  auto onSpace = std::make_shared<RecordingListener>();
  ASSERT_EQ(spaceB->registerListener(onSpace).getCode(), ZTError::eNoError);
  std::shared_ptr<MSharedObjRoot> root;
  ASSERT_EQ(spaceA->createSharedObject(u"noise", root).getCode(), ZTError::eNoError);
  root->setString(u"noise", noise.c_str());
  int64_t stamp = 0;
  ASSERT_EQ(root->commit(stamp).getCode(), ZTError::eNoError);
  // The whole content goes out as one packet; it is not split, however badly it compresses.
  ASSERT_EQ(sessionA->sentPackets().size(), 1u);
  const std::vector<Heard> heard = onSpace->waitFor(1);
  ASSERT_EQ(heard.size(), 1u);
  ZTString back;
  ASSERT_EQ(heard[0].object->getString(u"noise", back).getCode(), ZTError::eNoError);
  EXPECT_TRUE(back == ZTString(noise.c_str()));
}

TEST(ReceiveBackoff, DoublesFromTenToAtMost5120AndWarnsOncePerRun) {
  ReceiveBackoff backoff;
  std::vector<int32_t> waits;
  std::vector<bool> warned;
  // Twelve rounds, because the tenth failure reaches the limit (10 doubled nine times is 5120) and
  // two more show that the wait stays there.
  for (int i = 0; i < 12; ++i) {
    bool warn = false;
    waits.push_back(backoff.onFailure(warn));
    warned.push_back(warn);
  }
  EXPECT_EQ(waits, (std::vector<int32_t>{10, 20, 40, 80, 160, 320, 640, 1280, 2560, 5120, 5120, 5120}));
  EXPECT_EQ(warned, (std::vector<bool>{true, false, false, false, false, false, false, false, false, false, false, false}));
  // A success resets both parts of the state: the wait starts at 10 again and the next failure
  // warns again.
  backoff.onSuccess();
  bool warn = false;
  EXPECT_EQ(backoff.onFailure(warn), 10);
  EXPECT_TRUE(warn) << "a success re-arms the warning";
}

// Asking for a name takes it just as creating does, so createSharedObject fails afterwards.
// Removing the root frees the name, and the next request makes a new root.
TEST_F(MSharedSpaceTest, GetSharedObjectMakesTheRootOnFirstUseAndThenHandsTheSameOne) {
  std::shared_ptr<MSharedObjRoot> first, again, made;
  ASSERT_EQ(spaceA->getSharedObject(u"WriteChannels", first).getCode(), ZTError::eNoError);
  ASSERT_EQ(spaceA->getSharedObject(u"WriteChannels", again).getCode(), ZTError::eNoError);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->owner, 11);
  EXPECT_EQ(spaceA->createSharedObject(u"WriteChannels", made).getCode(), ZTError::eSomeError) << "the name is taken";
  ASSERT_EQ(spaceA->destroySharedObject(first).getCode(), ZTError::eNoError);
  ASSERT_EQ(spaceA->getSharedObject(u"WriteChannels", made).getCode(), ZTError::eNoError);
  // Comparing addresses is sound here because the test still holds the old root, so its memory
  // cannot have been reused for the new one.
  EXPECT_NE(made, first) << "a destroyed root is not handed out again";
}

}  // namespace

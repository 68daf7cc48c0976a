/*
 * Checks how stacks are joined by links and how packets carry headers and payload between them.
 * EndpointStack, Relay and SelfRemoving stand at the ends of StackLinks, so a push on a link can
 * be followed to its target, even when that target takes itself out during the call. The packet
 * tests cover pushing, popping, cloning, shared payload blocks and memory used again on other
 * threads. Several of them depend on payload blocks being shared, so who holds a block, and when
 * it is let go, is part of what they check.
 */
#include <gtest/gtest.h>

#include <thread>

#include "comm/stack/LayerChain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"

namespace {

using namespace comm::stack;
using commtest::Bytes;
using commtest::EndpointStack;

using ByteA = ByteHeader<struct TestTagA>;

TEST(SimpleLinkMgrTest, IdMismatchAnswersNoLinkThoughADefaultIsSet) {
  SimpleLinkMgr mgr;
  auto link = std::make_shared<StackLink>();
  mgr.setUpperLink(7, link);
  // A link stored under an id also answers the lookup without an id, but not the lookup of another
  // id.
  EXPECT_EQ(mgr.getUpperLink(7), link);
  EXPECT_EQ(mgr.getUpperLink(8), nullptr);
  EXPECT_EQ(mgr.getUpperLink(), link);
  PacketList list;
  // The mismatch must surface as an error. Falling back to the default would deliver packets to
  // the wrong stack.
  EXPECT_EQ(mgr.push(8, list).getCode(), ZTError::eNotFound);
  SimpleLinkMgr empty;
  EXPECT_EQ(empty.pull(list).getCode(), ZTError::eNotFound);
}

TEST(StackLinkTest, ClearedTargetAnswers2002AndCallsNothing) {
  auto top = std::make_shared<EndpointStack>();
  auto link = std::make_shared<StackLink>();
  top->attachLower(link);
  PacketList list{commtest::packet({1})};
  EXPECT_EQ(link->push(list).getCode(), ZTError::eNoError);
  link->clearTarget();
  // The first push left the list as it was, since the endpoint only copies pointers, so the same
  // list can be pushed again. The count of one below shows that the endpoint was not reached this
  // time.
  EXPECT_EQ(link->push(list).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(top->pushes, 1);
  top->attachLower(nullptr);
}

// Passes pushes on to the stack above, as a layer in the middle of a chain does.
class Relay : public AbstractAtomicStack {
 public:
  // Calls the stack above from inside its own push, so two link calls are open when the target
  // removes itself.
  void push(PacketList& packets) override { links().push(packets); }
  void pull(PacketList&) override {}
};

// During a push, lets go of its place above `lower` and of the one reference held outside the
// links, then notes whether it is still alive, read through the observer's own weak reference.
class SelfRemoving : public AbstractAtomicStack {
 public:
  // eUnlink takes both ends apart through unlinkStacks(); eDropLink clears each end by hand. Both
  // must leave the link that is making the call without an owner among the stacks.
  enum Way { eUnlink, eDropLink };
  void push(PacketList&) override {
    // Copied to locals because the object may be gone once the block below ends. Reading the
    // members after that would touch freed memory in the very case the test looks for.
    const std::weak_ptr<SelfRemoving>* watch = watch_;
    bool* alive = alive_;
    {
      // Keeps the object alive while it takes its links apart. The reference ends with this block,
      // so afterwards only a hold taken by the running call can keep the object.
      auto self = std::static_pointer_cast<SelfRemoving>(shared_from_this());
      if (way_ == eUnlink) {
        unlinkStacks(self, lower_);
      } else {
        // The lower stack drops its reference to the link first, then this stack drops its own.
        lower_->setUpperLink(nullptr);
        self->attachLower(nullptr);
      }
      // Releases the test's own `top` variable, the last strong reference kept outside the links.
      owner_->reset();
    }
    *alive = !watch->expired();
  }
  void pull(PacketList&) override {}
  Way way_ = eUnlink;
  // The stack below, needed to undo the pair from inside push(). This is a strong reference that
  // is dropped when the object dies.
  std::shared_ptr<IStack> lower_;
  // Points at the test's shared_ptr itself, not at a copy, so that push() can empty it.
  std::shared_ptr<SelfRemoving>* owner_ = nullptr;
  // Lives in the test, as does the bool that alive_ points to, so both outlast this object.
  const std::weak_ptr<SelfRemoving>* watch_ = nullptr;
  bool* alive_ = nullptr;
};

TEST(StackLinkTest, ATargetThatLetsGoOfItselfDuringAPushLivesUntilTheCallReturns) {
  struct Case {
    SelfRemoving::Way way;
    bool nested;  // delivered through a layer between
  };
  for (const Case& c : {Case{SelfRemoving::eUnlink, false}, Case{SelfRemoving::eDropLink, false},
                        Case{SelfRemoving::eUnlink, true}, Case{SelfRemoving::eDropLink, true}}) {
    SCOPED_TRACE(testing::Message() << "way " << c.way << " nested " << c.nested);
    // The links above `first` are held only by the stacks, as in a transport stack.
    auto entry = std::make_shared<StackLink>();
    auto first = std::make_shared<Relay>();
    auto middle = std::make_shared<Relay>();
    auto top = std::make_shared<SelfRemoving>();
    // Watches the object without holding it, so it can show both that the target lived through the
    // call and that it was freed afterwards.
    std::weak_ptr<SelfRemoving> watch = top;
    bool alive = false;
    first->attachLower(entry);
    // The stack directly under `top`: `middle` when nested, otherwise `first`.
    std::shared_ptr<IStack> below = c.nested ? middle : first;
    if (c.nested) {
      ASSERT_FALSE(linkStacks(true, middle, first).isError());
    }
    ASSERT_FALSE(linkStacks(true, top, below).isError());
    top->way_ = c.way;
    top->lower_ = below;
    // From here on push() can clear this very variable, so `top` must not be used after the call.
    top->owner_ = &top;
    top->watch_ = &watch;
    top->alive_ = &alive;
    PacketList list{commtest::packet({1})};
    // The path is entry, first, then middle when nested, then top. The success code also shows
    // that the links could finish their work after the target had let go.
    EXPECT_EQ(entry->push(list).getCode(), ZTError::eNoError);
    EXPECT_TRUE(alive) << "the target was freed during its own call";
    // The hold must end with the call; one kept longer would leak the removed stack.
    EXPECT_TRUE(watch.expired()) << "the target outlived the call";
    // The lower stack must have no link left that leads to the freed target.
    EXPECT_EQ(below->getUpperLink(), nullptr);
    if (c.nested) unlinkStacks(middle, first);
    entry->clearTarget();
    first->attachLower(nullptr);
  }
}

TEST(LinkStacksTest, UnlinkLeavesBothWithoutLinksAndUnrelatedPairsUntouched) {
  auto lower = std::make_shared<EndpointStack>();
  auto upper = std::make_shared<EndpointStack>();
  auto other = std::make_shared<EndpointStack>();
  ASSERT_EQ(linkStacks(true, upper, lower).getCode(), ZTError::eNoError);
  StackLinkPtr link = lower->getUpperLink();
  ASSERT_TRUE(link);
  // One link object serves both sides: it is the upper link of the lower stack and the lower link
  // of the upper one, and its target is the upper stack.
  EXPECT_EQ(upper->getLowerLink(), link);
  EXPECT_EQ(link->getTarget().get(), static_cast<ILinkTarget*>(upper.get()));

  unlinkStacks(other, lower);  // not linked to each other: nothing changes
  EXPECT_EQ(lower->getUpperLink(), link);

  unlinkStacks(upper, lower);
  EXPECT_EQ(lower->getUpperLink(), nullptr);
  EXPECT_EQ(upper->getLowerLink(), nullptr);
  // The test still holds the link, so it outlives the unlinking and must no longer lead to the
  // upper stack.
  EXPECT_EQ(link->getTarget(), nullptr);
  EXPECT_EQ(linkStacks(true, nullptr, lower).getCode(), ZTError::eNullPointer);
}

TEST(StackPacketTest, SerializeWritesLastPushedHeaderFirstThenTheWindow) {
  StackPacketPtr p;
  // The first block is the window of header bytes still to be read, the second is the payload. The
  // payload byte 9 must not appear in the serialized headers.
  ASSERT_FALSE(makePacket(commtest::block({0xEE}), commtest::block({9}), p).isError());
  p->pushHeader(ByteA(0xA0));
  p->pushHeader(ByteA(0xB0));
  EXPECT_EQ(commtest::headerBytesOf(*p), (Bytes{0xB0, 0xA0, 0xEE}));
}

// Eight-byte headers: the seventh no longer fits in place and all move to the heap.
struct WideHeader : PacketHeader {
  explicit WideHeader(uint64_t value = 0) : value(value) {}
  ZTResult write(ZTMemWriter& w) const override { return w.writeUInt64(value); }
  ZTResult read(ZTMemReader& r) override { return r.readUInt64(value); }
  ZTResult clone(std::shared_ptr<PacketHeader>& out) const override { return cloneHeader(*this, out); }
  uint64_t value;
};

TEST(StackPacketTest, HeadersPastTheRoomInPlaceKeepTheirOrderAndClonesStaySeparate) {
  // Three and six headers fit in place, seven is the first count that moves them, and twenty goes
  // on well past the move.
  for (int count : {3, 6, 7, 20}) {
    SCOPED_TRACE(count);
    auto p = commtest::packet({0x55});
    Bytes expected;
    for (int i = 0; i < count; ++i) {
      // Puts i + 1 in the top byte and i in the lowest. For i = 2 the value is 0x0300000000000002,
      // written as 03, six zero bytes and 02, so a swapped byte order or a misplaced header shows.
      ASSERT_FALSE(p->pushHeader(WideHeader(0x0100000000000000ull * (i + 1) + i)).isError());
      Bytes one(8, 0);
      one[0] = static_cast<uint8_t>(i + 1);
      one[7] = static_cast<uint8_t>(i);
      expected.insert(expected.begin(), one.begin(), one.end());
    }
    StackPacketPtr copy;
    ASSERT_FALSE(p->clone(copy).isError());
    // Changes the clone only. The original's bytes are compared right after, which would fail if
    // the two shared header storage.
    copy->pushHeader(ByteA(0xCC));
    EXPECT_EQ(commtest::headerBytesOf(*p), expected);
    EXPECT_EQ(commtest::headerBytesOf(*copy).size(), expected.size() + 1);
    for (int i = count - 1; i >= 0; --i) {
      WideHeader h;
      ASSERT_FALSE(p->popHeader(h).isError());
      EXPECT_EQ(h.value, 0x0100000000000000ull * (i + 1) + i);
    }
    EXPECT_FALSE(p->hasContent());
    // Popping everything from the original leaves the clone with all its headers and the extra
    // one.
    EXPECT_EQ(copy->headerCount(), static_cast<size_t>(count + 1));
  }
}

TEST(StackPacketTest, APayloadRangeSharesItsBlockUntilAskedForABlockOfItsOwn) {
  auto block = commtest::block({1, 2, 3, 4, 5});
  auto p = commtest::packet({});
  // Offset 2 plus 4 bytes reaches 6 in a block of five.
  EXPECT_EQ(p->setPayloadRange(block, 2, 4).getCode(), ZTError::eBadParameter);
  // An empty range does not excuse a missing block.
  EXPECT_EQ(p->setPayloadRange(nullptr, 0, 0).getCode(), ZTError::eBadParameter);
  ASSERT_FALSE(p->setPayloadRange(block, 1, 3).isError());
  EXPECT_EQ(p->payloadSize(), 3u);
  // The data pointer lies inside the caller's block, so setting a range copies no bytes.
  EXPECT_EQ(p->payloadData(), block->data() + 1);
  // Cloned before payloadOf() is called, because that helper uses payload(), which gives `p` a
  // block of its own.
  StackPacketPtr copy;
  ASSERT_FALSE(p->clone(copy).isError());
  EXPECT_EQ(commtest::payloadOf(*p), (Bytes{2, 3, 4}));
  EXPECT_NE(p->payload(), block) << "the range was copied out";
  EXPECT_EQ(copy->payloadBlock(), block) << "the clone still shares the block";
  // A block that shrinks under a range cuts the range, never reads past the block.
  block->resize(2);
  // The range started at offset 1 with three bytes. In a block cut to two bytes only the one at
  // offset 1 is left.
  EXPECT_EQ(copy->payloadSize(), 1u);
  EXPECT_EQ(commtest::payloadOf(*copy), (Bytes{2}));
}

TEST(StackPacketTest, PopAdvancesTheWindowAndPeekDoesNot) {
  StackPacketPtr p;
  makePacket(commtest::block({0x11, 0x22}), commtest::block({}), p);
  ByteA h;
  ASSERT_FALSE(p->peekHeader(h).isError());
  EXPECT_EQ(h.value, 0x11);
  // Both window bytes remain after the peek, so the pop below reads 0x11 again and only then
  // leaves one.
  EXPECT_EQ(p->window().remaining(), 2u);
  ASSERT_FALSE(p->popHeader(h).isError());
  EXPECT_EQ(h.value, 0x11);
  EXPECT_EQ(p->window().remaining(), 1u);
  EXPECT_TRUE(p->hasContent());
}

// Reads one byte of a two-byte stacked header: the rest is left unread.
struct HalfReader : PacketHeader {
  ZTResult write(ZTMemWriter& w) const override { return w.writeUInt16(0x0102); }
  ZTResult read(ZTMemReader& r) override {
    uint8_t v;
    return r.readUInt8(v);
  }
  ZTResult clone(std::shared_ptr<PacketHeader>& out) const override { return cloneHeader(*this, out); }
};

// A stacked header must be consumed whole: two bytes were written and one was read, so the pop
// fails. Removing it anyway would lose the unread byte without notice.
TEST(StackPacketTest, StackedHeaderReadInPartIsBadFormatAndStays) {
  auto p = commtest::packet({});
  p->pushHeader(HalfReader());
  HalfReader parser;
  EXPECT_EQ(p->popHeader(parser).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(p->headerCount(), 1u);
}

// Packet memory is kept per thread for reuse: a packet made again starts empty, and packets may
// be dropped on another thread than the one that made them.
TEST(StackPacketTest, PacketsMadeAgainStartEmptyOnAnyThread) {
  // Leaves traces in every part that is checked later: window bytes, twelve headers and a payload
  // range with an offset other than zero. A field not reset on reuse would show in expectEmpty().
  auto used = [] {
    StackPacketPtr p;
    makePacket(commtest::block({0x11, 0x22}), commtest::block({1, 2, 3}), p);
    for (int i = 0; i < 12; ++i) p->pushHeader(ByteA(static_cast<uint8_t>(i)));
    p->setPayloadRange(commtest::block({1, 2, 3, 4}), 1, 2);
    return p;
  };
  auto expectEmpty = [](const StackPacketPtr& p) {
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->hasContent());
    EXPECT_EQ(p->headerCount(), 0u);
    EXPECT_EQ(p->payloadSize(), 0u);
    EXPECT_EQ(p->payloadOffset(), 0u);
    EXPECT_EQ(commtest::headerBytesOf(*p), Bytes{});
  };
  // Later rounds run after packets have already been dropped on both threads, so memory given back
  // by one round can turn up in the next.
  for (int round = 0; round < 3; ++round) {
    PacketList made;
    for (int i = 0; i < 600; ++i) made.push_back(used());
    // Drops the used packets on this thread right before a new one is made here, so the new one
    // may get their memory.
    made.clear();
    StackPacketPtr fresh;
    ASSERT_FALSE(makePacket(nullptr, fresh).isError());
    expectEmpty(fresh);
    // Made here, dropped there; and made there, dropped here.
    PacketList theirs;
    // The thread works on `made` and `theirs` without a lock. That holds because this thread joins
    // at once and touches neither list before the join.
    std::thread([&] {
      for (int i = 0; i < 600; ++i) made.push_back(used());
      for (int i = 0; i < 600; ++i) theirs.push_back(used());
      // Drops packets on the thread that made them and then makes one there, the same check for
      // that thread's kept memory. The list is filled again afterwards so that the main thread has
      // packets of this thread to drop.
      theirs.clear();
      StackPacketPtr p;
      makePacket(nullptr, p);
      expectEmpty(p);
      for (int i = 0; i < 600; ++i) theirs.push_back(used());
    }).join();
    made.clear();
    theirs.clear();
    ASSERT_FALSE(makePacket(nullptr, fresh).isError());
    expectEmpty(fresh);
  }
}

TEST(StackPacketTest, AppendPayloadsJoinsInOrderSkippingNulls) {
  PacketList list{commtest::packet({1, 2}), nullptr, commtest::packet({3})};
  ZTMemBlock target;
  target.assign("x", 1);
  ASSERT_FALSE(appendPayloads(&target, list).isError());
  // The byte already in the target stays in front, so the call appends and does not replace.
  EXPECT_EQ(Bytes(target.data(), target.data() + target.size()), (Bytes{'x', 1, 2, 3}));
  EXPECT_EQ(appendPayloads(nullptr, list).getCode(), ZTError::ePreconditionFailed);
  // With no payloads there is nothing to write, so a missing target is no error, unlike in the
  // line above.
  EXPECT_EQ(appendPayloads(nullptr, PacketList{}).getCode(), ZTError::eNoError);
}

// The target's own bytes may be among the payloads: a range of it is copied from where it lies
// after the growth, and the whole block, grown with it, is refused and the target left as it was.
TEST(StackPacketTest, AppendPayloadsOfTheTargetItselfStayInsideIt) {
  auto target = commtest::block({1, 2, 3});
  StackPacketPtr range, whole;
  ASSERT_FALSE(makePacket(nullptr, range).isError());
  ASSERT_FALSE(range->setPayloadRange(target, 1, 2).isError());
  // Growing the block can move its bytes, so a source pointer taken before the growth would be
  // stale. The range 1+2 yields 2, 3, appended behind 1, 2, 3.
  ASSERT_FALSE(appendPayloads(target.get(), PacketList{range}).isError());
  EXPECT_EQ(Bytes(target->data(), target->data() + target->size()), (Bytes{1, 2, 3, 2, 3}));
  ASSERT_FALSE(makePacket(target, whole).isError());
  EXPECT_EQ(appendPayloads(target.get(), PacketList{whole}).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(Bytes(target->data(), target->data() + target->size()), (Bytes{1, 2, 3, 2, 3}));
}

// A kept block is free again only when every other holder, packets included, has let go; and
// the last holder's reads on another thread come before the keeper's next writes (the race
// detector build checks that ordering).
TEST(StackPacketTest, AKeptBlockIsSoleHeldOnceEveryOtherHolderLetGoOnAnyThread) {
  // A null pointer has no holder, so it must not count as a block that is free for reuse.
  EXPECT_FALSE(soleHolder(nullptr));
  auto kept = commtest::block({1, 2, 3, 4});
  EXPECT_TRUE(soleHolder(kept));
  {
    auto copy = kept;
    EXPECT_FALSE(soleHolder(kept));
    EXPECT_EQ(holdersAcquire(kept), 2);
  }
  {
    StackPacketPtr p;
    ASSERT_FALSE(makePacket(kept, p).isError());
    EXPECT_EQ(holdersAcquire(kept), kept.use_count());
    EXPECT_FALSE(soleHolder(kept));
  }
  EXPECT_TRUE(soleHolder(kept));
  // Repeated because the timing between reader and keeper differs from round to round.
  for (int round = 0; round < 50; ++round) {
    StackPacketPtr p;
    ASSERT_FALSE(makePacket(kept, p).isError());
    uint32_t sum = 0;
    // The packet moves into the thread, so the reader has the only reference besides `kept`. The
    // lambda is mutable so that it can drop the packet itself, ahead of its own end.
    std::thread reader([&sum, p = std::move(p)]() mutable {
      for (uint32_t i = 0; i < p->payloadSize(); ++i) sum += p->payload()->data()[i];
      p.reset();
    });
    while (!soleHolder(kept)) std::this_thread::yield();
    // Allowed only after the wait above: a write while the reader still sums the bytes would be a
    // data race.
    kept->data()[0] = static_cast<uint8_t>(round);
    reader.join();
    // The last three bytes give 2 + 3 + 4 = 9, and the first adds whatever the round before left
    // there, which is 0 in the second round. The sum is read after the join because the thread
    // writes it.
    EXPECT_GE(sum, 9u);
  }
}

class SpuriousTest : public commtest::LoggingTest {};

TEST_F(SpuriousTest, UnknownEventIsLoggedWithItsType) {
  struct Layer : AbstractAtomicStack {
    void push(PacketList&) override {}
    void pull(PacketList&) override {}
    void handleInbound(const IStackEvent& e) override {
      // The event itself is passed for the %d, and the expected text shows its type number, 7, in
      // that place.
      logSpurious(ZTLogLevel::eWarning, u"handleInbound: spurious event: %d", e);
    }
  };
  auto layer = std::make_shared<Layer>();
  layer->handleInbound(PeerInfoEvent(true, nullptr));
  EXPECT_TRUE(log->contains(u"AbstractAtomicStack:: handleInbound: spurious event: 7"));
}

TEST(LayerChainTest, PathsGainTheIdsOfLinksBelowAndTeardownUnlinks) {
  auto a = std::make_shared<EndpointStack>();
  auto b = std::make_shared<EndpointStack>();
  std::weak_ptr<EndpointStack> weakB = b;
  {
    LayerChain chain;
    chain.add(a);
    chain.add(b, 42);
    EXPECT_TRUE(a->context()->path.empty());
    // The id given to add() belongs to the link under `b`, so it appears in the path of `b` but
    // not in that of `a`, the lowest stack.
    EXPECT_EQ(b->context()->path, std::vector<int64_t>{42});
    // Gives up the test's own reference while the chain is alive. When the scope ends, only a link
    // left in place by the chain could keep `b` from being freed, as `a` lives on.
    b.reset();
  }
  EXPECT_TRUE(weakB.expired()) << "the chain left a linked stack alive";
}

}  // namespace

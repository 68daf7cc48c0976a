/*
 * Tests the engine that takes registered collections through a pass of pull, render, reset and
 * push, after a collect step that picks those with a pending notification. Fakes stand in for the
 * parts the engine calls, so the expected passes are written as lists of strings. Adding a
 * collection already notifies the engine; a test interested in a later pass therefore calls settle
 * first. Time comes from a manual clock that moves while a fake collection renders, which makes
 * the recorded durations exact.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/tests/LogRecorder.h"
#include "session/dstate/ViewProcessingEngine.h"

namespace comm::session::mcast::dstate {
namespace {

using Calls = std::vector<std::string>;

// Every fake writes "<name>.<operation>" into one shared call list, so a test sees the order of
// the whole pass. A fake's results are set by the test; an advance moves the test clock while
// the operation runs, so its phase gets a known duration.
struct FakeSource : BaseViewInputMapper {
  FakeSource(std::string name, Calls* calls) : name(std::move(name)), calls(calls) {}
  void rearm() override { calls->push_back(name + ".rearm"); }
  std::string name;
  Calls* calls;
};

struct FakeInput : BaseViewInput {
  FakeInput(std::string name, Calls* calls) : name(std::move(name)), calls(calls) {}
  ZTResult pull(BaseViewInputMapper& source) override {
    // The cast holds because the tests add nothing but FakeSource objects to a FakeInput.
    calls->push_back(name + ".pull(" + static_cast<FakeSource&>(source).name + ")");
    return pullCode;
  }
  bool hasPending() const override { return pending; }
  ZTResult applyPending() override {
    calls->push_back(name + ".applyPending");
    return applyCode;
  }
  // Counted and not listed, so marking does not show up in the compared call order.
  void markAll() override { ++marked; }
  void clearPending() override {
    calls->push_back(name + ".clearPending");
    // Has to go back to false, or the input would still claim pending changes in the next pass.
    pending = false;
  }
  using BaseViewInput::addSource;

  std::string name;
  Calls* calls;
  ZTResultCode pullCode = ZTError::eNoError;
  ZTResultCode applyCode = ZTError::eNoError;
  bool pending = false;
  int marked = 0;
};

struct FakeMapper : BaseViewOutputMapper {
  explicit FakeMapper(std::string name) : name(std::move(name)) {}
  void setVersion(uint16_t) override {}
  std::string name;
};

struct FakeOutput : BaseViewOutput {
  FakeOutput(std::string name, Calls* calls) : name(std::move(name)), calls(calls) {}
  ZTResult flush(BaseViewOutputMapper& mapper) override {
    calls->push_back(name + ".flush(" + static_cast<FakeMapper&>(mapper).name + ")");
    return flushCode;
  }
  void markAll() override { ++marked; }
  void clearChanges() override { calls->push_back(name + ".clearChanges"); }
  using BaseViewOutput::addMapper;

  std::string name;
  Calls* calls;
  ZTResultCode flushCode = ZTError::eNoError;
  int marked = 0;
};

struct FakeCollection : BaseViewCollection {
  FakeCollection(std::string name, Calls* calls, pal::ManualClock* clock)
      : name(std::move(name)), calls(calls), clock(clock) {}
  ZTResult render() override {
    calls->push_back(name + ".render");
    // Moves the clock before returning, so readings taken around render differ by exactly
    // renderMicros.
    clock->advanceMicros(renderMicros);
    return renderCode;
  }
  std::string name;
  Calls* calls;
  pal::ManualClock* clock;
  ZTResultCode renderCode = ZTError::eNoError;
  uint64_t renderMicros = 0;
};

class ViewProcessingEngineTest : public ::testing::Test {
 protected:
  // engine.add leaves the collection pending: the next process() runs it without a further
  // notification.
  std::shared_ptr<FakeCollection> collection(const std::string& name) {
    auto made = std::make_shared<FakeCollection>(name, &calls, &clock);
    engine.add(made);
    return made;
  }
  std::shared_ptr<FakeInput> input(FakeCollection& owner, const std::string& name) {
    auto made = std::make_shared<FakeInput>(name, &calls);
    owner.addInput(made);
    return made;
  }
  // Runs the pass the registrations asked for and forgets its calls.
  void settle() {
    ASSERT_FALSE(engine.process().isError());
    calls.clear();
  }
  int64_t samples(const stats::Moments<int64_t>& moments) const { return moments.count; }

  Calls calls;
  pal::ManualClock clock;
  std::shared_ptr<ViewProcessingStats> stats = std::make_shared<ViewProcessingStats>();
  // Declared after stats and clock, which its initialiser uses.
  ViewProcessingEngine engine{stats, nullptr, &clock};
};

TEST_F(ViewProcessingEngineTest, RunsTheFourPhasesInOrderOverInputsSourcesOutputsAndMappers) {
  auto c = collection("c");
  auto in = input(*c, "in");
  in->addSource(std::make_shared<FakeSource>("s1", &calls));
  in->addSource(std::make_shared<FakeSource>("s2", &calls));
  in->pending = true;
  auto out = std::make_shared<FakeOutput>("out", &calls);
  out->addMapper(std::make_shared<FakeMapper>("m1"));
  out->addMapper(std::make_shared<FakeMapper>("m2"));
  c->addOutput(out);

  ASSERT_FALSE(engine.process().isError());
  // Both sources are pulled before the input applies what they brought. Sources are rearmed and
  // the input cleared after render. The output's changes are cleared last, since clearing them
  // between the two flushes would leave nothing for m2.
  EXPECT_EQ(calls, (Calls{"in.pull(s1)", "in.pull(s2)", "in.applyPending", "c.render", "s1.rearm", "s2.rearm",
                          "in.clearPending", "out.flush(m1)", "out.flush(m2)", "out.clearChanges"}));
  calls.clear();
  EXPECT_FALSE(engine.hasPending());
  EXPECT_FALSE(engine.process().isError());
  EXPECT_TRUE(calls.empty()) << "a second pass without a notification ran something";
}

TEST_F(ViewProcessingEngineTest, APassWithNothingPendingTimesNothing) {
  collection("c");
  settle();
  // A copy by value, because settle has already put samples into the records and the test looks
  // for a difference.
  const ViewProcessingStats before = *stats;
  EXPECT_FALSE(engine.process().isError());
  // Not even the collect step adds a sample when nothing is pending.
  for (auto member : {&ViewProcessingStats::collect, &ViewProcessingStats::pull, &ViewProcessingStats::render,
                      &ViewProcessingStats::reset, &ViewProcessingStats::push})
    EXPECT_EQ(samples((*stats).*member), samples(before.*member));
}

TEST_F(ViewProcessingEngineTest, PendingIdsOfNoRegisteredCollectionTimeOnlyTheCollectStep) {
  auto c = collection("c");
  // Removal does not withdraw the notification that add left behind. The id stays pending, the
  // collect step takes it and finds no collection for it, and the four phases are skipped.
  engine.remove(*c);
  ASSERT_TRUE(engine.hasPending());
  EXPECT_FALSE(engine.process().isError());
  EXPECT_EQ(samples(stats->collect), 1);
  EXPECT_EQ(samples(stats->pull) + samples(stats->render) + samples(stats->reset) + samples(stats->push), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(engine.hasPending());
}

TEST_F(ViewProcessingEngineTest, OnlyCollectionsNotifiedSinceTheLastPassRun) {
  auto a = collection("a");
  auto b = collection("b");
  auto bInput = input(*b, "bIn");
  settle();

  bInput->changed();
  EXPECT_FALSE(engine.process().isError());
  // bIn has nothing pending, so applyPending is not called, while clearPending still is.
  EXPECT_EQ(calls, (Calls{"b.render", "bIn.clearPending"}));
}

TEST_F(ViewProcessingEngineTest, NotifyingTheWholeNetRunsEveryCollectionInRegistryOrder) {
  auto a = collection("a");
  auto b = collection("b");
  auto c = collection("c");
  settle();
  engine.add(a);  // a moves to the end of the registry
  settle();

  engine.notifyAll();
  EXPECT_FALSE(engine.process().isError());
  // a renders once: adding it again moved its entry and did not duplicate it.
  EXPECT_EQ(calls, (Calls{"b.render", "c.render", "a.render"}));
}

TEST_F(ViewProcessingEngineTest, AnswersTheFirstFailingPhaseAndStillRunsEveryPhase) {
  // Between phases the earliest failure is answered: eNoMemory from render beats eNotFound from
  // flush. Within the pull phase a later failure replaces an earlier one, so eIOError followed by
  // eBadProtocol gives eBadProtocol. A later success does not clear a failure, as the last row
  // shows with eIOError.
  const struct {
    ZTResultCode firstPull, secondPull, render, flush, expected;
  } cases[] = {
      {ZTError::eIOError, ZTError::eBadProtocol, ZTError::eNoMemory, ZTError::eNoError, ZTError::eBadProtocol},
      {ZTError::eNoError, ZTError::eNoError, ZTError::eNoMemory, ZTError::eNotFound, ZTError::eNoMemory},
      {ZTError::eNoError, ZTError::eNoError, ZTError::eNoError, ZTError::eNotFound, ZTError::eNotFound},
      {ZTError::eIOError, ZTError::eNoError, ZTError::eNoError, ZTError::eNoError, ZTError::eIOError},
  };
  auto log = zttest::LogRecorder::install();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "expecting " << c.expected);
    // A new engine for each row, so no registration carries over from the row before. It has no
    // stats, which also exercises a pass with no record to time into.
    ViewProcessingEngine own(nullptr, nullptr, &clock);
    auto made = std::make_shared<FakeCollection>("c", &calls, &clock);
    made->renderCode = c.render;
    own.add(made);
    auto first = std::make_shared<FakeInput>("first", &calls);
    auto second = std::make_shared<FakeInput>("second", &calls);
    // Inputs are pulled in the order they are added here, which is what makes secondPull the later
    // failure.
    for (auto& [in, code] : {std::pair{first, c.firstPull}, std::pair{second, c.secondPull}}) {
      in->pullCode = code;
      in->addSource(std::make_shared<FakeSource>("s", &calls));
      made->addInput(in);
    }
    auto out = std::make_shared<FakeOutput>("out", &calls);
    out->flushCode = c.flush;
    out->addMapper(std::make_shared<FakeMapper>("m"));
    made->addOutput(out);
    calls.clear();

    EXPECT_EQ(own.process().getCode(), c.expected);
    // Clearing the output's changes is the last call of a full pass, so finding it at the end
    // shows that the earlier failures did not cut the pass short.
    EXPECT_EQ(calls.back(), "out.clearChanges") << "the push phase did not run to its end";
    calls.clear();
  }
  // Counts passes, not failures: the first row has three failing parts and still logs one line.
  EXPECT_EQ(log->count(u"process: encountered one or more errors"), std::size(cases))
      << "not one line per failing pass";
  zttest::LogRecorder::uninstall();
}

TEST_F(ViewProcessingEngineTest, AnInputsApplyFailureReplacesItsSourcesFailure) {
  auto c = collection("c");
  auto in = input(*c, "in");
  in->addSource(std::make_shared<FakeSource>("s", &calls));
  in->pullCode = ZTError::eIOError;
  in->applyCode = ZTError::eBadFormat;
  // With pending set, applyPending runs although the pull failed, and its eBadFormat replaces the
  // eIOError.
  in->pending = true;
  EXPECT_EQ(engine.process().getCode(), ZTError::eBadFormat);
}

TEST_F(ViewProcessingEngineTest, TimesEachPhaseIntoItsOwnRecordAndDescribesThemInMilliseconds) {
  auto c = collection("c");
  c->renderMicros = 7000;
  ASSERT_FALSE(engine.process().isError());
  // Rendering is the one thing that moves the clock here, so its record holds all 7000
  // microseconds and the others stay at 0.
  EXPECT_EQ(stats->render.sum, 7000);
  EXPECT_EQ(stats->pull.sum + stats->reset.sum + stats->push.sum + stats->collect.sum, 0);

  stats::DescribePairs pairs;
  stats::DescribeOptions options;
  // At detail 0 a timing record is described by its count and sum alone.
  options.detail = 0;
  stats->describe(pairs, options);
  std::vector<std::u16string> keys;
  for (const auto& [key, value] : pairs) keys.emplace_back(key.c_str());
  // Seven records with two pairs each. The order is part of the expectation, and the check of
  // index 7 relies on it.
  const std::vector<std::u16string> expected = {u"collect::count", u"collect::sum", u"pull::count",    u"pull::sum",
                                                u"push::count",    u"push::sum",    u"render::count",  u"render::sum",
                                                u"reset::count",   u"reset::sum",   u"receive::count", u"receive::sum",
                                                u"publish::count", u"publish::sum"};
  EXPECT_EQ(keys, expected);
  // Index 7 is render::sum: 7000 microseconds are described as 7 milliseconds.
  EXPECT_EQ(std::u16string(pairs[7].second.c_str()), u"7");
}

TEST(DStateStats, DescribesTheComposerCountersAfterTheTimings) {
  DStateStats record;
  record.composer.aggregate = 3;
  stats::DescribePairs pairs;
  stats::DescribeOptions options;
  options.detail = 0;
  record.describe(pairs, options);
  // Seven timing records give 14 pairs and the composer adds three counters, so the counters
  // occupy indexes 14 to 16.
  ASSERT_EQ(pairs.size(), 17u);
  EXPECT_EQ(std::u16string(pairs[14].first.c_str()), u"composer::aggregate");
  EXPECT_EQ(std::u16string(pairs[14].second.c_str()), u"3");
  EXPECT_EQ(std::u16string(pairs[16].first.c_str()), u"composer::consensus");
}

}  // namespace
}  // namespace comm::session::mcast::dstate

// The replicated state's two hot paths against a plain std::map update of the same keys, side by
// side in one run: merging 10,000 participant records from one server into the aggregate (the
// collection's render through the aggregate composer), and applying 1,000 changed participants
// that a server republished (its packet mapper writes one packet per element, the reader's
// mapper pulls the epoch and reads them into its view). After the runs the program prints, from
// the fastest repetitions, the ratio ours / std::map for each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FastestRuns.h"
#include "session/dstate/Composers.h"
#include "session/dstate/PacketMappers.h"
#include "session/dstate/ViewCollection.h"

namespace {

using namespace comm::session::mcast;
using namespace comm::session::mcast::dstate;
using comm::session::IdSet;

// Times four benchmarks in two pairs, each replicated-state path beside a std::map twin whose
// function name adds StdMap. The merge pair renders one input view into an aggregate, while the
// delta pair sends packets from a writing mapper to a reading one through an in-memory service
// that both share. Records are built before the timed loops, and every iteration raises the phase,
// so there is always a new value to carry. After the runs the reporter finds each twin by its name
// and prints the ratio.
constexpr int32_t kRecords = 10000;
constexpr int32_t kDeltas = 1000;
constexpr int kRepetitions = 5;

// One channel's epoch: publish moves the active set, pull answers it as one SetSync.
struct LoopbackService : IStateChannelService {
  std::shared_ptr<ChannelPacket> createPacket(const comm::types::ChannelUUId& channel,
                                              std::shared_ptr<ZTMemBlock> payload) override {
    // The packet is stored as soon as it is made, but its id enters the active set only when
    // publish names it as added.
    auto packet = std::make_shared<ChannelPacket>(nextId++, channel.author, std::move(payload));
    packets[packet->id()] = packet;
    return packet;
  }
  ZTResult publish(const comm::types::ChannelUUId&, const IdSet& added, const IdSet& removed) override {
    IdSet kept;
    // The difference goes into a set of its own, then the union overwrites active. With active {1,
    // 2, 3}, removed {2} and added {4}, kept is {1, 3} and active ends as {1, 3, 4}.
    IdSet::setDifference(active, removed, kept);
    IdSet::setUnion(kept, added, active);
    // Replaced packets are dropped here, otherwise the map would grow with every republish and
    // each pull would offer the stale ones too.
    for (int32_t id : removed) packets.erase(id);
    return ZTError::eNoError;
  }
  ZTResult pull(const comm::types::ChannelUUId& channel, std::vector<std::shared_ptr<SetSync>>& out) override {
    std::shared_ptr<SetSync> sync;
    // Each pull builds an epoch with a higher number, the first being 1, even if nothing was
    // published in between.
    auto epoch = std::make_shared<const comm::mcapi::Epoch>(++epochs, channel.author, 0, 0, active, IdSet{});
    if (SetSync::create(channel, epoch, sync).isError()) return ZTError::eUnexpected;
    // Every stored packet is offered, not just the new ones, so a pull's cost here grows with all
    // the records held and not only with the deltas.
    for (const auto& entry : packets) sync->offer(entry.second);
    out.push_back(sync);
    return ZTError::eNoError;
  }
  int32_t nextId = 1;
  int32_t epochs = 0;
  IdSet active;
  std::map<int32_t, std::shared_ptr<ChannelPacket>> packets;
};

std::shared_ptr<ParticipantElement> record(int32_t id, int32_t phase) {
  auto p = std::make_shared<ParticipantElement>(id, 5);
  p->state.phase = phase;
  p->state.flags = 1;
  p->active = 1;
  return p;
}

void BM_DState_MergeRecords(benchmark::State& state) {
  auto server = std::make_shared<LocalViewInput<ParticipantElement>>(3, EntityType::eMcs);
  for (int32_t id = 1; id <= kRecords; ++id) server->sourceView()->insert(record(id, 2));
  ComposedViewCollection<ParticipantElement> collection;
  auto composer = std::make_shared<AggregateParticipantComposer>(12, nullptr, nullptr, true);
  auto output = std::make_shared<ComposedViewOutput<ParticipantElement>>(1, composer);
  collection.addInput(server);
  collection.addOutput(output);
  int32_t phase = 2;
  for (auto _ : state) {
    // The records start at phase 2, so the first iteration already writes 3.
    ++phase;  // every record rises, so every key is merged and marked
    for (const auto& entry : server->sourceView()->entries()) entry.second->state.phase = phase;
    // The phases above are written straight through the element pointers, with no call on the
    // view, so the keys have to be marked here before render.
    server->markAll();
    if (collection.render().isError()) state.SkipWithError("render failed");
    output->clearChanges();
    server->clearPending();
  }
  if (output->view()->size() != static_cast<size_t>(kRecords)) state.SkipWithError("aggregate incomplete");
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_DState_MergeRecordsStdMap(benchmark::State& state) {
  std::map<int64_t, ParticipantElement> server;
  std::map<int64_t, ParticipantElement> aggregate;
  for (int32_t id = 1; id <= kRecords; ++id) server.emplace(id, *record(id, 2));
  int32_t phase = 2;
  for (auto _ : state) {
    ++phase;
    for (auto& entry : server) entry.second.state.phase = phase;
    for (const auto& entry : server) {
      // Only the first iteration inserts; later ones find the key and merge into the element
      // already there.
      auto at = aggregate.try_emplace(entry.first, entry.second).first;
      at->second.state.merge(entry.second.state);
    }
    benchmark::DoNotOptimize(aggregate);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_DState_ApplyDeltas(benchmark::State& state) {
  auto service = std::make_shared<LoopbackService>();
  const comm::types::ChannelUUId channel{3, 923};
  PacketMapper<ParticipantElement> writer(service, nullptr, channel, PacketConfig{2, 15, 1});
  PacketMapper<ParticipantElement> reader(service, nullptr, channel, PacketConfig{2, 0, 1});
  ComposedView<ParticipantElement> published;
  ComposedView<ParticipantElement> view;
  KeySet<ParticipantElement> all;
  for (int32_t id = 1; id <= kRecords; ++id) {
    published.insert(record(id, 2));
    all.insert(id);
  }
  KeySet<ParticipantElement> changed;
  // This first publish and pull moves all the records before timing starts, so the loop measures
  // only the republished ones.
  writer.publishKeys(published, all);
  reader.pullKeys(view, changed);
  KeySet<ParticipantElement> deltas;
  // The changed keys are spread evenly over the whole range: the step is 10000 / 1000 = 10, giving
  // 10, 20 and so on up to 10000. Each must be an existing record, as the loop dereferences what
  // find returns.
  for (int32_t id = 1; id <= kDeltas; ++id) deltas.insert(id * (kRecords / kDeltas));
  int32_t phase = 2;
  for (auto _ : state) {
    ++phase;
    for (int64_t key : deltas) published.find(key)->state.phase = phase;
    // Emptied each time so that the count checked below is that of this iteration's pull.
    changed.clear();
    if (writer.publishKeys(published, deltas).isError() || reader.pullKeys(view, changed).isError())
      state.SkipWithError("publish or pull failed");
    if (changed.size() != static_cast<size_t>(kDeltas)) state.SkipWithError("not every delta arrived");
  }
  state.SetItemsProcessed(state.iterations() * kDeltas);
}

void BM_DState_ApplyDeltasStdMap(benchmark::State& state) {
  std::map<int64_t, ParticipantElement> published;
  std::map<int64_t, ParticipantElement> view;
  for (int32_t id = 1; id <= kRecords; ++id) published.emplace(id, *record(id, 2));
  view = published;
  std::vector<int64_t> deltas;
  for (int32_t id = 1; id <= kDeltas; ++id) deltas.push_back(id * (kRecords / kDeltas));
  int32_t phase = 2;
  for (auto _ : state) {
    ++phase;
    for (int64_t key : deltas) published[key].state.phase = phase;
    // Both maps hold elements by value, so a delta is written twice: its phase in published, then
    // the whole element copied into view.
    for (int64_t key : deltas) view[key] = published[key];
    benchmark::DoNotOptimize(view);
  }
  state.SetItemsProcessed(state.iterations() * kDeltas);
}

BENCHMARK(BM_DState_MergeRecords)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DState_MergeRecordsStdMap)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DState_ApplyDeltas)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DState_ApplyDeltasStdMap)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);

class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Cpu) {}
  void printSummary() const {
    std::printf("\nfastest CPU time, ours / std::map\n");
    line("merge 10,000 participant records", "BM_DState_MergeRecords", kRecords);
    line("apply 1,000 deltas (publish + pull)", "BM_DState_ApplyDeltas", kDeltas);
  }

 private:
  void line(const char* what, const std::string& name, int items) const {
    // The twin is looked up by adding StdMap to the name, so renaming a benchmark means renaming
    // its twin and the string in printSummary.
    const double ours = fastest(name), base = fastest(name + "StdMap");
    // A time of zero or less on either side prints no line, which also keeps the ratio from
    // dividing by zero.
    if (ours <= 0 || base <= 0) return;
    // The times are taken as microseconds, hence the factor 1e3 for nanoseconds: 500 us over 10000
    // records gives 50 ns per record.
    std::printf("  %-38s %9.1f us / %7.1f us  ratio %6.2fx  %6.1f ns per record\n", what, ours, base, ours / base,
                ours * 1e3 / items);
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return runWithSummary(argc, argv, reporter);
}

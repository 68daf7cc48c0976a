// A unicast stream and a multicast write channel (read by a read channel) of the screen-sharing
// channel library between two processes, each with its own session joined to the loopback
// multicast stand-in (servers/mcast, a third process), against a plain TCP socket between the
// same two processes in the same run. Records of 1 KiB,
// 1,000 per batch: the sender stamps each with the monotonic clock (one clock for both processes
// on one machine), the receiving process measures each record's one-way latency and the time
// from the first stamp to the last receipt, and hands its figures back in a file.
// The program prints, from the fastest batches, MiB/s and the p50 one-way latency of each road
// and the ratio baseline / ours.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FastestRuns.h"
#include "McastStandIn.h"
#include "screenshare/channels/MUnicastStreamLeaf.h"
#include "screenshare/channels/MUnicastStreamRoot.h"
#include "screenshare/channels/MulticastChannelsManager.h"
#include "screenshare/tests/channels/ChannelsPeer.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using namespace channelpeer;
using Clock = std::chrono::steady_clock;

// main compares argv[1] with this flag, so one binary serves both as the bench and, when
// Pair::open spawns it again, as the receiving peer.
constexpr const char* kPeerFlag = "--tvq-channels-peer";
constexpr uint32_t kRecord = 1024;
constexpr uint32_t kBatch = 1000;
// Both processes take the stream pair and the channel number from these constants, so the root and
// writer here meet the leaf and reader made in runPeer.
const UnicastChannelPair kBenchPair{80, 81};
constexpr int32_t kBenchChannel = 82;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// A record: batch, index, stamp (ns), then filler up to 1 KiB.
void fillRecord(std::vector<uint8_t>& bytes, uint32_t batch, uint32_t index) {
  // The filler goes in before the stamp is taken, so refilling 1 KiB does not count as latency.
  // Bytes 0-3 hold the batch, 4-7 the index and 8-15 the stamp, in the machine's own byte order,
  // which serves because both processes run on one machine. Meter::take reads the same offsets.
  bytes.assign(kRecord, 'r');
  const int64_t stamp = nowNs();
  std::memcpy(bytes.data(), &batch, 4);
  std::memcpy(bytes.data() + 4, &index, 4);
  std::memcpy(bytes.data() + 8, &stamp, 8);
}

// The same record as a write channel's message: the header as members, the filler as a string
// that makes the XML text about 1 KiB.
ZTContainer recordMessage(uint32_t batch, uint32_t index) {
  // Built once, on the first call: 1024 - 160 = 864 characters, which leaves 160 for the other
  // members and the XML around them.
  static const ZTString filler(std::string(kRecord - 160, 'r').c_str());
  ZTContainer m;
  m.setInt32(u"b", static_cast<int32_t>(batch));
  m.setInt32(u"i", static_cast<int32_t>(index));
  m.setInt64(u"t", nowNs());
  m.setString(u"f", filler);
  return m;
}

// The receiving side's figures of one batch, written as "p50_us duration_us" to <prefix><batch>.
class Meter {
 public:
  Meter(std::string folder, std::string prefix) : folder_(std::move(folder)), prefix_(std::move(prefix)) {}
  // A batch runs from index 0, which drops the old latencies and keeps the first stamp, to index
  // kBatch - 1 = 999, which writes the figures. This relies on records arriving in order, since
  // nothing here sorts them or notices a gap. Data shorter than the 16-byte header is ignored.
  void take(const uint8_t* data, uint32_t size) {
    if (size < 16) return;
    const int64_t now = nowNs();
    uint32_t batch = 0, index = 0;
    int64_t stamp = 0;
    std::memcpy(&batch, data, 4);
    std::memcpy(&index, data + 4, 4);
    std::memcpy(&stamp, data + 8, 8);
    if (index == 0) {
      latencies_.clear();
      first_ = stamp;
    }
    latencies_.push_back(static_cast<double>(now - stamp) / 1000.0);
    if (index + 1 < kBatch) return;
    // Only the middle element has to be in its place, so a full sort is not needed; with 1,000
    // latencies it is element 500, the upper of the two middle ones.
    std::nth_element(latencies_.begin(), latencies_.begin() + latencies_.size() / 2, latencies_.end());
    const std::string file = folder_ + "/" + prefix_ + std::to_string(batch);
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // rename. The rename then makes the file appear whole under its final name, and the bench
    // waiting in Pair::figures cannot read half a line.
    std::ofstream(file + ".part") << latencies_[latencies_.size() / 2] << " " << (now - first_) / 1000.0 << "\n";
    std::filesystem::rename(file + ".part", file);
  }

 private:
  std::string folder_, prefix_;
  std::vector<double> latencies_;
  int64_t first_ = 0;
};

// Packs the message's members back into the 16-byte header of fillRecord, so that one Meter serves
// all three roads. The clock is read in Meter::take, after getContent, so unpacking the message is
// part of this road's latency.
class ChannelMeter : public IReadChannelListener {
 public:
  explicit ChannelMeter(const std::string& folder) : meter_(folder, "m-") {}
  ZTResult packetReceived(const PacketData& record) override {
    const ZTContainer m = PacketData::getContent(record);
    int32_t batch = 0, index = 0;
    int64_t stamp = 0;
    m.getInt32(u"b", batch);
    m.getInt32(u"i", index);
    m.getInt64(u"t", stamp);
    uint8_t header[16];
    std::memcpy(header, &batch, 4);
    std::memcpy(header + 4, &index, 4);
    std::memcpy(header + 8, &stamp, 8);
    meter_.take(header, 16);
    return ZTError::eNoError;
  }
  ZTResult packetsReplayed(const std::vector<PacketData>&) override { return ZTError::eNoError; }

 private:
  Meter meter_;
};

// The unicast payload already has fillRecord's layout and goes to the meter as it came.
class LeafMeter : public IUnicastStreamLeafListener {
 public:
  explicit LeafMeter(const std::string& folder) : meter_(folder, "u-") {}
  void packetReceived(int32_t, const ZTMemBlockPtr& payload) override { meter_.take(payload->data(), payload->size()); }

 private:
  Meter meter_;
};

// A stream read may return part of a record, so this loops until the full size is there. End of
// stream and an error both give false, which is how runPeer's receive loop ends.
bool readAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The socket is a blocking one, so a full send buffer holds the sender here; that is the TCP
// road's only pacing.
bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The receiving process: a unicast leaf from the bench's participant and a TCP listener.
int runPeer(uint16_t port, const std::string& folder) {
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  if (join(port, session, own).isError()) return 1;
  // The ids cross through files: this side writes its own first and then waits for the bench's,
  // while Pair::open waits first and then writes. Waiting first on both sides would leave each
  // stuck until its wait gave up.
  writeValue(folder + "/peer-id", own);
  int64_t bench = 0;
  if (!awaitValue(folder + "/bench-id", bench)) return 1;
  std::unique_ptr<MUnicastStreamLeaf> leaf;
  if (MUnicastStreamLeaf::create(session, kCapacity, static_cast<int32_t>(bench), kBenchPair, 0, leaf).isError()) return 1;
  LeafMeter leafMeter(folder);
  MDispatcher dispatcher(session, u"MCDataPortalUnicastStream");
  // The listener is in place before the dispatcher starts and the leaf opens, so the first records
  // already have a receiver.
  leaf->addListener(dispatcher, &leafMeter);
  dispatcher.start();
  if (leaf->open().isError()) return 1;
  std::shared_ptr<IChannelsManager> manager;
  std::shared_ptr<IReadChannel> reader;
  ChannelMeter channelMeter(folder);
  if (RecordableChannelsManagerFactory::create(session, RecordableChannelsManagerFactory::kChatSpace, manager)
          .isError() ||
      manager->createReadChannel(kBenchChannel, {2}, &channelMeter, reader).isError())
    return 1;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays 0, so bind takes a free one and getsockname reads back which it was.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  // Written only once the socket listens, so the bench may connect at once; the backlog holds the
  // connection until accept. The leaf and the reader also exist by now, which leaf-ready then
  // announces.
  writeValue(folder + "/tcp-port", ntohs(address.sin_port));
  writeValue(folder + "/leaf-ready", 1);
  const int connection = ::accept(listener, nullptr, nullptr);
  const int on = 1;
  ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  // This thread stays with the TCP road until the bench closes its socket in ~Pair; records of the
  // other two roads reach their meters meanwhile through the listeners.
  Meter tcpMeter(folder, "t-");
  std::vector<uint8_t> record(kRecord);
  while (readAll(connection, record.data(), kRecord)) tcpMeter.take(record.data(), kRecord);
  ::close(connection);
  ::close(listener);
  // channelMeter and leafMeter are declared after reader and leaf and so are destroyed before
  // them. Letting go of the reader and removing the listener here keeps either from being left
  // with a pointer to a dead meter.
  reader.reset();
  leaf->removeListener(dispatcher, &leafMeter);
  return 0;
}

// Counts acknowledgements so that sendUnicast can sleep until one arrives. The caller takes
// count() before it sends and passes it to waitAfter, so an acknowledgement that lands between the
// refused send and the wait still satisfies it. After 30 seconds without one, waitAfter returns
// false.
class Room : public IUnicastStreamRootListener {
 public:
  void packetsAcknowledged(int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++acks_;
    wake_.notify_all();
  }
  int64_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acks_;
  }
  bool waitAfter(int64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(30), [&] { return acks_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  int64_t acks_ = 0;
};

// The stand-in, the peer process and both roads, made once for all runs.
class Pair {
 public:
  bool open() {
    const uint16_t port = server_.start(TVQ_BENCH_MCAST, kServerId, kSession);
    if (port == 0) return false;
    // Starts this same program with three arguments, the flag, the port and the folder, which main
    // recognises by argc == 4.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    peer_ = tvqtest::spawnProgram(self, {kPeerFlag, std::to_string(port), folder_.path()}).pid;
    int32_t own = 0;
    int64_t peerId = 0, ready = 0, tcpPort = 0;
    if (peer_ <= 0 || join(port, session_, own).isError() || !awaitValue(folder_.file("peer-id"), peerId)) return false;
    writeValue(folder_.file("bench-id"), own);
    if (MUnicastStreamRoot::create(session_, kCapacity, static_cast<int32_t>(peerId), kBenchPair, 0, root_).isError())
      return false;
    dispatcher_ = std::make_unique<MDispatcher>(session_, u"MCDataPortalUnicastStream");
    root_->addListener(*dispatcher_, &room_);
    dispatcher_->start();
    // The leaf and the peer's reader must exist before anything is sent, and leaf-ready is written
    // after both are made.
    if (root_->open().isError() || !awaitValue(folder_.file("leaf-ready"), ready) ||
        !awaitValue(folder_.file("tcp-port"), tcpPort))
      return false;
    if (RecordableChannelsManagerFactory::create(session_, RecordableChannelsManagerFactory::kChatSpace, manager_)
            .isError() ||
        manager_->createWriteChannel(kBenchChannel, comm::mcapi::IdSet{2}, 0, writer_).isError())
      return false;
    // The reader finds the writer through the shared space and its clock must be past its start.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(tcpPort));
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  // Users go before what they use: the writer before its manager, the listener before the root,
  // and all of them before the session leaves. Closing the socket ends the peer's read loop, but
  // the peer is killed whether or not it has finished, then reaped so that no zombie remains.
  ~Pair() {
    if (socket_ >= 0) ::close(socket_);
    writer_.reset();
    manager_.reset();
    if (root_ && dispatcher_) root_->removeListener(*dispatcher_, &room_);
    root_.reset();
    dispatcher_.reset();
    if (session_) session_->leave();
    session_.reset();
    if (peer_ > 0) {
      tvqtest::shellRun("kill -KILL " + std::to_string(peer_));
      tvqtest::reapChild(peer_);
    }
  }
  bool sendUnicast(uint32_t batch) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < kBatch; ++i) {
      // Each attempt fills the record anew, so its stamp is that of the send that succeeded and
      // time spent waiting for an acknowledgement stays out of the latency. eSomeError means wait
      // and try again; another error, or a wait that times out, fails the batch.
      for (;;) {
        fillRecord(bytes, batch, i);
        const int64_t seen = room_.count();
        const ZTResult r = root_->send(ZTMemBlock(bytes.data(), kRecord));
        if (!r.isError()) break;
        if (r.getCode() != ZTError::eSomeError || !room_.waitAfter(seen)) return false;
      }
    }
    return true;
  }
  // Unlike sendUnicast there is no retry: the first error fails the batch.
  bool sendChannel(uint32_t batch) {
    for (uint32_t i = 0; i < kBatch; ++i)
      if (writer_->send(recordMessage(batch, i)).isError()) return false;
    return true;
  }
  bool sendTcp(uint32_t batch) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < kBatch; ++i) {
      fillRecord(bytes, batch, i);
      if (!writeAll(socket_, bytes.data(), kRecord)) return false;
    }
    return true;
  }
  // The peer's figures of a batch: p50 one-way latency and the batch's duration, in µs.
  bool figures(const std::string& name, double& p50, double& duration) {
    // awaitValue serves only to wait for the file; its value is dropped and both numbers are read
    // from the file afterwards.
    int64_t unused = 0;
    if (!awaitValue(folder_.file(name), unused)) return false;
    std::ifstream(folder_.file(name)) >> p50 >> duration;
    return true;
  }
  // One counter for all roads, starting at 1, so no file name repeats and figures cannot pick up
  // an earlier batch's result.
  uint32_t nextBatch() { return ++batch_; }

 private:
  BenchMcastStandIn server_;
  tvqtest::TempFolder folder_{"tvq-bench-channels"};
  int32_t peer_ = -1;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::unique_ptr<MUnicastStreamRoot> root_;
  std::unique_ptr<MDispatcher> dispatcher_;
  std::shared_ptr<IChannelsManager> manager_;
  std::shared_ptr<IWriteChannel> writer_;
  Room room_;
  int socket_ = -1;
  uint32_t batch_ = 0;
};

// Made by the first BM_Road that runs and shared by the rest. gFailed remembers a failed open, so
// later runs skip at once instead of going through the waits again.
std::unique_ptr<Pair> gPair;
bool gFailed = false;
std::map<std::string, double> gP50, gRate;

void keep(const std::string& name, double p50, double durationUs, benchmark::State& state) {
  // A batch is 1000 * 1024 bytes, about 0.977 MiB; arriving in 10,000 µs it gives about 97.7
  // MiB/s.
  const double rate = kBatch * double(kRecord) / (1024.0 * 1024.0) / (durationUs / 1e6);
  state.counters["p50_us"] = p50;
  state.counters["MiB_per_s"] = rate;
  // A name not seen yet reads as 0, which stands for no value so far. The lowest p50 and the
  // highest rate are kept apart and may come from different batches.
  if (gP50[name] == 0 || p50 < gP50[name]) gP50[name] = p50;
  gRate[name] = std::max(gRate[name], rate);
}

enum Road { eUnicast, eChannel, eTcp };

template <Road kRoad>
void BM_Road(benchmark::State& state) {
  if (!gPair && !gFailed) {
    gPair = std::make_unique<Pair>();
    gFailed = !gPair->open();
  }
  if (gFailed) return state.SkipWithError("the two processes did not connect through the stand-in");
  const std::string name = kRoad == eUnicast ? "unicast" : kRoad == eChannel ? "channel" : "tcp";
  const std::string prefix = kRoad == eUnicast ? "u-" : kRoad == eChannel ? "m-" : "t-";
  for (auto _ : state) {
    const uint32_t batch = gPair->nextBatch();
    const bool sent = kRoad == eUnicast   ? gPair->sendUnicast(batch)
                      : kRoad == eChannel ? gPair->sendChannel(batch)
                                          : gPair->sendTcp(batch);
    double p50 = 0, duration = 0;
    if (!sent || !gPair->figures(prefix + std::to_string(batch), p50, duration))
      return state.SkipWithError("a batch did not arrive");
    // The time reported is the receiver's, from first stamp to last receipt, so waiting for the
    // figures file does not count.
    state.SetIterationTime(duration / 1e6);
    keep(name, p50, duration, state);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * kRecord);
}

// Runs during static initialisation, before main. Registering the three roads in turn five times,
// rather than asking for repetitions, alternates them, so a slow spell of the machine does not
// fall on one road alone. Each road gets 5 * 3 = 15 batches.
const bool kRegistered = [] {
  for (int i = 0; i < 5; ++i) {
    benchmark::RegisterBenchmark("BM_UnicastStream1KiB", BM_Road<eUnicast>)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("BM_WriteChannel1KiB", BM_Road<eChannel>)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("BM_PlainTcp1KiB", BM_Road<eTcp>)->UseManualTime()->Iterations(3);
  }
  return true;
}();

class Summary : public FastestRunsReporter {
 public:
  Summary() : FastestRunsReporter(Time::Real) {}
  // Throughput is divided as ours / baseline and latency as baseline / ours, so above 1 means ours
  // is better in both: 50 against 500 MiB/s prints 0.100x, and 400 against 100 µs prints 0.250x. A
  // road without a rate is left out, and without TCP figures nothing is printed.
  void printSummary() const {
    const double base = gRate["tcp"], baseP50 = gP50["tcp"];
    if (base <= 0) return;
    std::printf("\n1 KiB records between two processes through the stand-in / plain TCP\n");
    for (const char* name : {"unicast", "channel"}) {
      const double ours = gRate[name], oursP50 = gP50[name];
      if (ours <= 0) continue;
      std::printf("  %-8s throughput %8.2f / %8.2f MiB/s  ours/baseline %6.3fx   p50 one-way %8.1f / %7.1f us  "
                  "baseline/ours %6.3fx\n",
                  name, ours, base, ours / base, oursP50, baseP50, baseP50 / oursP50);
    }
  }
};

}  // namespace

// The peer branch comes before any benchmark argument handling, which would otherwise meet the
// flag.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kPeerFlag) == 0)
    return runPeer(static_cast<uint16_t>(std::atoi(argv[2])), argv[3]);
  Summary reporter;
  const int code = runWithSummary(argc, argv, reporter);
  // Ends the session and the peer process here, while main still runs, rather than during static
  // destruction.
  gPair.reset();
  return code;
}

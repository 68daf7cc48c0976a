// File transfer between two processes, each a file-transfer core on its own session joined to the
// loopback multicast stand-in (servers/mcast, a third process): one 200 MiB file and a tree of
// 1,000 files of 4 KiB, from the offer to the sender's "done" (every file checked and in place at
// the receiver). In the same run and over the same bytes: `cp` (a local copy, the floor) and
// zlib level 6 in memory (the compression the pipe does, without the pipe).
//   tvq_transfer_bench [--repetitions N]      N runs of each road, the fastest printed
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "McastStandIn.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "transfer/tests/plugin/TransferPeer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPeerFlag = "--tvq-transfer-peer";
constexpr double kMiB = 1024.0 * 1024.0;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The big file: each 4 KiB block starts with a line naming it, then random bytes over a quarter
// of it and zeros: compressible, as documents and logs are, but not trivially.
bool makeInputs(const std::string& root) {
  if (!tvqtest::shellRun("mkdir -p " + root + "/tree")) return false;
  std::ofstream big(root + "/big.bin", std::ios::binary);
  std::mt19937 random(7);
  std::vector<char> block(4096);
  for (int i = 0; i < 51200; ++i) {
    std::fill(block.begin(), block.end(), 0);
    const int n = std::snprintf(block.data(), 32, "block %d\n", i);
    for (int k = n; k < 1024; ++k) block[k] = static_cast<char>(random());
    big.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  big.close();
  return tvqtest::shellRun("cd " + root + "/tree && for d in 0 1 2 3 4 5 6 7 8 9; do mkdir -p d$d; for f in $(seq 0 99); do "
                           "head -c 4096 /dev/urandom > d$d/f$f; done; done");
}

std::vector<std::string> filesOf(const std::string& root) {
  std::string list;
  tvqtest::shellOutput("find " + root + " -type f | sort", list);
  std::vector<std::string> files;
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = list.find('\n', at);
    files.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return files;
}

// zlib level 6 over every file, one stream each, as the pipe compresses.
double zlibSeconds(const std::vector<std::string>& files) {
  std::vector<std::vector<uint8_t>> contents;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto start = Clock::now();
  for (const auto& c : contents) {
    uLongf size = compressBound(c.size());
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, c.data(), c.size(), 6);
  }
  return seconds(start);
}

int runPeer(uint16_t port, const std::string& folder, int incoming) {
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  if (channelpeer::join(port, session, own).isError()) return 1;
  channelpeer::writeValue(folder + "/child-id", own);
  int64_t parent = 0;
  if (!channelpeer::awaitValue(folder + "/parent-id", parent)) return 1;
  const std::string failure = transferpeer::run(session, static_cast<int32_t>(parent), {}, incoming, folder + "/in");
  session->leave();
  return failure.empty() ? 0 : 1;
}

struct Road {
  const char* name;
  std::string selection;
  double bytes;
  double best = 1e30, bestCp = 1e30, bestZlib = 1e30;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kPeerFlag) == 0) return runPeer(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], std::atoi(argv[4]));
  int repetitions = 3;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("usage: tvq_transfer_bench [--repetitions N]\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--repetitions") && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    std::fprintf(stderr, "tvq_transfer_bench: unknown argument %s\n", argv[i]);
    return 2;
  }
  tvqtest::TempFolder folder{"tvq-transfer-bench"};
  if (!makeInputs(folder.file("out"))) return 1;
  BenchMcastStandIn standIn;
  const uint16_t port = standIn.start(TVQ_BENCH_MCAST, channelpeer::kServerId, channelpeer::kSession);
  if (!port) return 1;
  Road roads[] = {{"one 200 MiB file", folder.file("out/big.bin"), 200 * kMiB},
                  {"1,000 files of 4 KiB", folder.file("out/tree"), 1000 * 4096.0}};
  const auto child = tvqtest::spawnProgram("/proc/self/exe", {kPeerFlag, std::to_string(port), folder.path(),
                                                              std::to_string(2 * repetitions)});
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  int64_t peer = 0;
  if (channelpeer::join(port, session, own).isError() || !channelpeer::awaitValue(folder.file("child-id"), peer)) return 1;
  channelpeer::writeValue(folder.file("parent-id"), own);
  auto pool = std::make_shared<ZTThreadPool>(u"TransferBench", 4, 8);
  auto core = std::make_shared<CFileTransferCore>(pool);
  auto side = std::make_shared<transferpeer::Side>(core, static_cast<int32_t>(peer), folder.file("unused"));
  core->registerListener(side);
  core->initialize(session);
  core->connectTo(static_cast<int32_t>(peer));
  int sent = 0;
  for (int r = 0; r < repetitions; ++r)
    for (Road& road : roads) {
      int32_t cookie = 0;
      auto start = Clock::now();
      core->sendFiles({ZTString(road.selection.c_str())}, static_cast<int32_t>(peer), cookie);
      if (!side->await(++sent, 0, 900)) return 1;
      road.best = std::min(road.best, seconds(start));
      start = Clock::now();
      tvqtest::shellRun("rm -rf " + folder.file("cp") + " && mkdir " + folder.file("cp") + " && cp -r " + road.selection + " " +
                        folder.file("cp"));
      road.bestCp = std::min(road.bestCp, seconds(start));
      road.bestZlib = std::min(road.bestZlib, zlibSeconds(filesOf(road.selection)));
    }
  std::printf("%-22s %12s %12s %12s %10s %10s\n", "road", "pipe MiB/s", "cp MiB/s", "zlib6 MiB/s", "cp/pipe", "zlib/pipe");
  for (const Road& road : roads)
    std::printf("%-22s %12.2f %12.2f %12.2f %9.1fx %9.1fx\n", road.name, road.bytes / kMiB / road.best,
                road.bytes / kMiB / road.bestCp, road.bytes / kMiB / road.bestZlib, road.best / road.bestCp,
                road.best / road.bestZlib);
  core.reset();
  pool->flush(30000);
  session->leave();
  return tvqtest::reapChild(child.pid) == 0 ? 0 : 1;
}

// Two file-transfer plug-ins in two processes, each with its own session joined to the loopback
// multicast stand-in (servers/mcast, a third process): each end sends the other a 200 MiB file
// (sparse, so it costs little disk and time) and a tree of 1,000 files of 4 KiB, and every byte
// arrives, checked by md5sum and diff outside the code.
#include <gtest/gtest.h>

#include "testsupport/TvqChild.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "transfer/tests/plugin/TransferPeer.h"

namespace {

using namespace channelpeer;

// A 200 MiB file with a few distinct bytes in its holes, and 1,000 files of 4 KiB in 10 folders.
bool makeOutbox(const std::string& root, int seed) {
  return tvqtest::shellRun("mkdir -p " + root + " && truncate -s 200M " + root + "/big.bin && printf 'seed%d' " +
                           std::to_string(seed) + " | dd of=" + root + "/big.bin bs=1 seek=104857600 conv=notrunc 2>/dev/null") &&
         tvqtest::shellRun("cd " + root + " && for d in 0 1 2 3 4 5 6 7 8 9; do mkdir -p tree/d$d; for f in $(seq 0 99); do "
                           "head -c 4096 /dev/urandom > tree/d$d/f$f; done; done");
}

std::string md5(const std::string& file) {
  std::string out;
  tvqtest::shellOutput("md5sum < " + file, out);
  return out;
}

class TransferTwoProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int32_t pid : {child_, server_})
      if (pid > 0) {
        tvqtest::shellRun("kill -KILL " + std::to_string(pid) + " 2>/dev/null");
        tvqtest::reapChild(pid);
      }
  }
  tvqtest::TempFolder folder_{"tvq-transfer-peers"};
  int32_t server_ = -1;
  int32_t child_ = -1;
};

TEST_F(TransferTwoProcessTest, BigFileAndThousandFileTreeBothWays) {
  ASSERT_TRUE(makeOutbox(folder_.file("parent-out"), 1));
  ASSERT_TRUE(makeOutbox(folder_.file("child-out"), 2));
  const std::string ready = folder_.file("server-ready");
  server_ = tvqtest::spawnProgram(TVQ_TRANSFER_MCAST_STANDIN, {"--port", "0", "--server-id", std::to_string(kServerId),
                                                               "--session", std::to_string(kSession), "--ready-file", ready})
                .pid;
  int64_t port = 0;
  ASSERT_TRUE(server_ > 0 && awaitValue(ready, port)) << "the multicast stand-in did not start";
  child_ = tvqtest::spawnProgram(TVQ_TRANSFER_PEER_CHILD, {std::to_string(port), folder_.path()}).pid;
  ASSERT_GT(child_, 0);
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  ASSERT_FALSE(join(static_cast<uint16_t>(port), session, own).isError());
  int64_t peer = 0;
  ASSERT_TRUE(awaitValue(folder_.file("child-id"), peer)) << "the child did not join";
  writeValue(folder_.file("parent-id"), own);
  const std::string failure =
      transferpeer::run(session, static_cast<int32_t>(peer),
                        {folder_.file("parent-out/big.bin"), folder_.file("parent-out/tree")}, 2, folder_.file("parent-in"));
  EXPECT_EQ(failure, "");
  EXPECT_EQ(tvqtest::reapChild(child_), 0);
  child_ = -1;
  session->leave();
  for (const auto& [out, in] : {std::pair{"parent-out", "child-in"}, std::pair{"child-out", "parent-in"}}) {
    EXPECT_EQ(md5(folder_.file(std::string(in) + "/big.bin")), md5(folder_.file(std::string(out) + "/big.bin"))) << in;
    EXPECT_TRUE(tvqtest::shellRun("diff -r " + folder_.file(std::string(out) + "/tree") + " " +
                                  folder_.file(std::string(in) + "/tree")))
        << in;
  }
}

}  // namespace

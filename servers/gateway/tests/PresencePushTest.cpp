// The gateway stand-in process's own requests, as the presence service pushes them: the launcher's
// presence manager binds through the real RPC stack over 127.0.0.1, an order in the stand-in's
// control file sends the computer a request, the manager's listener hears it with its members, and
// the stand-in records the client's answer.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "GatewayWireLink.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/presence/CPresenceManager.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

class HeardRequests final : public IPresenceListener {
 public:
  void rpcEvent(const ZTContainer& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back(request);
  }
  std::vector<ZTContainer> heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  std::mutex mutex_;
  std::vector<ZTContainer> heard_;
};

bool recorded(const std::string& file, const std::string& line) {
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

TEST(PresencePushTest, AnOrderedRequestReachesTheBoundComputerAndItsAnswerIsRecorded) {
  tvqtest::SysRoot root;
  tvqtest::TempFolder folder("tvq-presence-push");
  const std::string control = folder.file("control"), records = folder.file("records");
  std::ofstream(control).flush();
  gatewaytest::GatewayWireLink wire;
  ASSERT_TRUE(wire.start(folder.file("ready"), records, {"--control", control}));
  BrokerInterface pool;
  PresenceServices services = PresenceServices::defaults();
  services.post = [](std::function<void()> work) { work(); };
  auto presence = std::make_shared<CPresenceManager>(&pool, services);
  auto listener = std::make_shared<HeardRequests>();
  ASSERT_FALSE(presence->registerListener(listener).isError());
  ASSERT_FALSE(presence->bind(u"hat-from-stand-in", u"presence.local").isError());

  // The order, its members a text, a 64-bit number and a flag.
  std::ofstream(control, std::ios::app) << "push PresenceDazeda.1 requestUnattendedSupport "
                                           "ExpertEmail=expert@example.org ExpertKey=i64:77 UseAccessCode=bool:true\n";
  ASSERT_TRUE(tvqtest::eventually([&] { return !listener->heard().empty(); }));
  const ZTContainer request = listener->heard().front();
  ZTString name, email;
  ZTContainer params;
  int64_t key = 0;
  bool useCode = false;
  EXPECT_FALSE(request.getString(u"Name", name).isError());
  EXPECT_EQ(name, ZTString(u"requestUnattendedSupport"));
  ASSERT_FALSE(request.getContainer(u"Parameters", params).isError());
  EXPECT_FALSE(params.getString(u"ExpertEmail", email).isError());
  EXPECT_EQ(email, ZTString(u"expert@example.org"));
  EXPECT_FALSE(params.getInt64(u"ExpertKey", key).isError());
  EXPECT_EQ(key, 77);
  EXPECT_FALSE(params.getBool(u"UseAccessCode", useCode).isError());
  EXPECT_TRUE(useCode);
  EXPECT_TRUE(recorded(records, "pushed requestUnattendedSupport to 1 channel(s)"));
  EXPECT_TRUE(tvqtest::eventually([&] { return recorded(records, "pushed answer 2000 8000"); }));
  EXPECT_EQ(listener->heard().size(), 1u) << "each order is sent once";
  presence->unbindAndDetachPool();
}

}  // namespace

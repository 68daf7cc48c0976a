// The broker behind the gateway stand-in: every broker method the customer launcher calls, each
// answered from a table row written from the broker's method catalogue (service, status, reply
// members), with a per-test script that replaces a method's status. The login exchange runs on
// the crypto library's SRP server for one account. Every request is recorded as the members it
// carried ("broker <method> <name,name,...>", names sorted), as the stand-in read them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"

class ZTSrpSession;
class ZTSrpDatabase;

namespace standin {

struct BrokerScript {
  std::string email = "expert@example.org";
  std::string password = "stand-in-password";
  // Status per method in place of the table's (7402 for finishBAT, 7207 for joinMeeting, ...).
  std::map<std::string, int32_t> status;
  // False: createBAT answers without its "BATKey", as a faulty broker would.
  bool batKey = true;
  // The "MinutesLockedOutFor" of a 7402 answer; negative: left out, as a faulty broker would.
  int32_t lockoutMinutes = 10;
  // The multicast server that a joinMeeting answer sends the customer to (its "commParams");
  // port 0: the answer names none.
  int32_t mcastPort = 0;
  int32_t mcastServerId = 1;
  std::function<void(const std::string& line)> record;
};

class GatewayBroker {
 public:
  explicit GatewayBroker(BrokerScript script);
  ~GatewayBroker();

  // The reply of a broker method, or nothing when `service`/`method` is not one of the broker's.
  // A method with a byte-block reply (getFile) leaves `reply` empty and fills `bytes`.
  std::optional<int32_t> answer(const ZTString& service, const ZTString& method, const ZTContainer& params,
                                ZTContainer& reply, std::shared_ptr<ZTMemBlock>& bytes);
  // The table's reply members of a method to a request (what a launcher that parsed the reply
  // must see).
  static ZTContainer tableReply(const std::string& method, const ZTContainer& params = ZTContainer());
  // The service a method belongs to; empty for none.
  static std::string serviceOf(const std::string& method);
  // A second file of the download service, larger than one download chunk: getFile serves it
  // under this name, the one file ("hello") under any other.
  static constexpr const char16_t* kLargeFileName = u"Builds/310/tvq_large.bin";
  static const std::string& largeFile();

 private:
  int32_t login(const std::string& method, const ZTContainer& params, ZTContainer& reply);

  BrokerScript script_;
  std::shared_ptr<ZTSrpDatabase> database_;
  std::shared_ptr<ZTSrpSession> session_;
};

}  // namespace standin

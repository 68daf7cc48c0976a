// The gateway stand-in's scripted services. A request is looked up by its procedure (and, for
// the log and statistics calls, its service) and answered with the comm process's own response
// constructor, in the form the request's rpc version reads:
//   "REMOTELOGGING.1" "log"        records the batch's decoded "message"; "enableRemote" answers
//   "DidezezEdazuv.1" "logStat"    records the row; an empty success
//   "echo"                         the parameters back, with "service" set to the service called
//   "redirect"                     7105 with "BrokerServiceSuffix" unless the service already ends
//                                  with that suffix; then as "echo"
//   "busy"                         8100 the first time a request is seen (the client keeps it and
//                                  resends), then as "echo"
//   "fail"                         the handler's failure as status 8102 (class 8100: the client
//                                  keeps the call pending and resends it until its time-out)
//   "silent"                       never answered (the client's time-out gives 2024)
//   the broker's methods            answered by GatewayBroker from its table
// anything else: status 8200, which the caller gets. A resent request (same connection, same message id) gets the
// answer it had before, and its handler does not run again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "GatewayBroker.h"
#include "session/rpc/RpcMessage.h"

namespace standin {

struct GatewayScript {
  std::string enableRemote = "default";
  std::string suffix = ".moved";
  // One line per recorded log batch or statistics row ("log <text>", "stat <row>").
  std::function<void(const std::string& line)> record;
  // The broker's methods (GatewayBroker.h); its requests are recorded with `record` too.
  BrokerScript broker;
};

class GatewayHandlers {
 public:
  explicit GatewayHandlers(GatewayScript script);
  // The answer to a request of `connection`, or null for none.
  std::shared_ptr<comm::session::rpc::RpcResponseMessage> answer(const std::string& connection,
                                                                 const comm::session::rpc::RpcRequestMessage& request);
  uint64_t handled() const { return handled_; }

 private:
  std::shared_ptr<comm::session::rpc::RpcResponseMessage> run(const comm::session::rpc::RpcRequestMessage& request);

  GatewayScript script_;
  GatewayBroker broker_;
  std::map<std::pair<std::string, int32_t>, std::shared_ptr<comm::session::rpc::RpcResponseMessage>> answered_;
  std::set<std::pair<std::string, int32_t>> seenBusy_;
  uint64_t handled_ = 0;
};

}  // namespace standin

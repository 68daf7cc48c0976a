// The expert's request for a diagnostics report: the diagnostics plug-in's own code on the
// expert's session, in the client role. The expert names the customer among its "RDServers",
// which has the customer's session control connect its DIAGNOSTICS plug-in as the server; the
// request then goes to the customer, who is asked, and the report comes back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "diagnostics/plugin/CDiagnosticsPlugin.h"
#include "sessioncontrol/core/CCoreSession.h"

namespace expert {

class DiagnosticsRequest {
 public:
  DiagnosticsRequest();
  ~DiagnosticsRequest();
  DiagnosticsRequest(const DiagnosticsRequest&) = delete;
  DiagnosticsRequest& operator=(const DiagnosticsRequest&) = delete;

  // Asks the customer for a report and saves the one that comes within `seconds` as UTF-8 at
  // `path`: empty then, else why not. `said` gets the report's size.
  std::string run(CCoreSession& core, int32_t me, int32_t customer, const std::string& path, int seconds,
                  std::string& said);

 private:
  class Heard;
  std::shared_ptr<ZTDynamicThreadPool> executor_;
  std::shared_ptr<Heard> heard_;
  std::unique_ptr<CDiagnosticsPlugin> plugin_;
};

}  // namespace expert

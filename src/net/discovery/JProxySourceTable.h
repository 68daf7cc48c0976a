// The proxy sources of a network configuration and the lists discovery runs over them:
//   A: IE, Firefox, Netscape, Registry (the fixed settings; the proxy snapshot's)
//   B: IE, IE script, Firefox, Firefox script, Netscape, Netscape script, Registry
//   C: IE, Firefox, Netscape, Registry, WPAD script
// each source made once and shared by the lists that hold it; the two script processors (the
// layer's own script scanner, then the PAC evaluator), each reading its switch of the
// configuration when it makes a processor; and the configuration's WPAD detector.
#pragma once

#include <memory>
#include <vector>

#include "net/discovery/JScriptRunTable.h"
#include "net/discovery/JSniffEngine.h"

namespace comm::dodiv {

class DOdivConfig;
class JWpadDetector;

class JProxySourceTable {
 public:
  explicit JProxySourceTable(const DOdivConfig& config);
  ~JProxySourceTable();

  const JSnifferSourceList& listA() const { return lists_[0]; }
  // A, B and C, in that order.
  const std::vector<JSnifferSourceList>& lists() const { return lists_; }
  const std::vector<std::shared_ptr<JScriptProcessorFactory>>& scriptProcessors() const { return processors_; }
  const std::shared_ptr<JWpadDetector>& wpad() const { return wpad_; }

 private:
  std::shared_ptr<JWpadDetector> wpad_;
  std::vector<JSnifferSourceList> lists_;
  std::vector<std::shared_ptr<JScriptProcessorFactory>> processors_;
};

}  // namespace comm::dodiv

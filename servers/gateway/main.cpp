// tvq_gateway_standin: a loopback gateway server for tests (GatewayStandIn.h).
//   --port N  --server-id N  --secret TEXT  --ready-file PATH (gets the port)
//   --record-file PATH (a line per log batch and statistics row)
//   --enable-remote WORD (the log call's answer)  --suffix TEXT (what "redirect" moves services to)
//   --authors N,N,... (the client neighbour ids served; 1 to 4 by default)
//   --cert PEM --key PEM (the TLS identity for clients that come with TLS)
//   --broker-status METHOD=CODE (the broker answers METHOD with CODE; may be given again)
//   --bat-key yes|no (no: createBAT answers without its "BATKey")
//   --lockout-minutes N (the "MinutesLockedOutFor" of a 7402 answer; negative: left out)
//   --mcast-port N --mcast-server-id N (the multicast server on 127.0.0.1 that joinMeeting names)
// Runs until it is killed.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "GatewayStandIn.h"

namespace {

std::vector<uint32_t> authorList(const std::string& text) {
  std::vector<uint32_t> out;
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ','))
    if (!item.empty()) out.push_back(static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10)));
  return out;
}

// "METHOD=CODE" into the broker's script; false when it does not read so.
bool brokerStatus(const std::string& text, standin::BrokerScript& script) {
  const size_t equals = text.find('=');
  if (equals == 0 || equals == std::string::npos || equals + 1 == text.size()) return false;
  char* end = nullptr;
  const long code = std::strtol(text.c_str() + equals + 1, &end, 10);
  if (*end != '\0') return false;
  script.status[text.substr(0, equals)] = static_cast<int32_t>(code);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  standin::GatewayOptions options;
  if (argc % 2 == 0) {
    std::fprintf(stderr, "every option takes a value\n");
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--port")
      options.port = static_cast<uint16_t>(std::atoi(value));
    else if (key == "--server-id")
      options.serverId = std::atoi(value);
    else if (key == "--secret")
      options.secret = value;
    else if (key == "--ready-file")
      options.readyFile = value;
    else if (key == "--record-file")
      options.recordFile = value;
    else if (key == "--enable-remote")
      options.script.enableRemote = value;
    else if (key == "--suffix")
      options.script.suffix = value;
    else if (key == "--cert")
      options.certFile = value;
    else if (key == "--key")
      options.keyFile = value;
    else if (key == "--authors")
      options.authors = authorList(value);
    else if (key == "--broker-status") {
      if (!brokerStatus(value, options.script.broker)) {
        std::fprintf(stderr, "--broker-status takes METHOD=CODE, not %s\n", value);
        return 2;
      }
    } else if (key == "--bat-key") {
      const std::string answer = value;
      if (answer != "yes" && answer != "no") {
        std::fprintf(stderr, "--bat-key takes yes or no\n");
        return 2;
      }
      options.script.broker.batKey = answer == "yes";
    } else if (key == "--lockout-minutes") {
      char* end = nullptr;
      const long minutes = std::strtol(value, &end, 10);
      if (*value == '\0' || *end != '\0') {
        std::fprintf(stderr, "--lockout-minutes takes a number\n");
        return 2;
      }
      options.script.broker.lockoutMinutes = static_cast<int32_t>(minutes);
    } else if (key == "--mcast-port") {
      options.script.broker.mcastPort = std::atoi(value);
    } else if (key == "--mcast-server-id") {
      options.script.broker.mcastServerId = std::atoi(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (options.authors.empty()) {
    std::fprintf(stderr, "--authors names no neighbour id\n");
    return 2;
  }
  standin::GatewayStandIn server(options);
  if (!server.start()) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", options.port);
    return 1;
  }
  for (;;) server.runOnce(10);
}

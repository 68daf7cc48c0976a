// tvq_mcast_standin: a loopback multicast session server for tests (McastStandIn.h).
//   --port N  --server-id N  --session N  --secret TEXT  --first-participant N
//   --ready-file PATH (gets the port)  --control PATH (lines "leave <pid>", "dismiss <pid>", "end", "drop <pid>",
//   "role <pid> <n>", "authority <pid> <n>", "group <versioned gid> <pid>", "command <name> <value>")
//   --cert PATH --key PATH (PEM; both given: TLS on every connection)
//   --front wire (what the comm process puts before the exchange: TLS, JEDI pings, inner TLS)
//   --plain-port N --plain-ready-file PATH (a second listener without TLS or front, for the expert stand-in)
//   --relay pair (no session: forwards bytes between connections paired as they come)
// Runs until it is killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "McastStandIn.h"

int main(int argc, char** argv) {
  standin::McastOptions options;
  int32_t firstParticipant = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--port")
      options.port = static_cast<uint16_t>(std::atoi(value));
    else if (key == "--server-id")
      options.serverId = std::atoi(value);
    else if (key == "--session")
      options.sessionId = std::atoll(value);
    else if (key == "--secret")
      options.secret = value;
    else if (key == "--first-participant")
      firstParticipant = std::atoi(value);
    else if (key == "--ready-file")
      options.readyFile = value;
    else if (key == "--control")
      options.controlFile = value;
    else if (key == "--cert")
      options.certFile = value;
    else if (key == "--key")
      options.keyFile = value;
    else if (key == "--front" && std::strcmp(value, "wire") == 0)
      options.wireFront = true;
    else if (key == "--plain-port")
      options.plainPort = std::atoi(value);
    else if (key == "--plain-ready-file")
      options.plainReadyFile = value;
    else if (key == "--relay" && std::strcmp(value, "pair") == 0)
      options.relay = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "every option takes a value\n");
    return 2;
  }
  if (options.certFile.empty() != options.keyFile.empty()) {
    std::fprintf(stderr, "--cert and --key go together\n");
    return 2;
  }
  standin::McastStandIn server(options);
  server.setFirstParticipant(firstParticipant);
  if (!server.start()) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u (or the TLS identity is unusable)\n", options.port);
    return 1;
  }
  for (;;) server.runOnce(20);
}

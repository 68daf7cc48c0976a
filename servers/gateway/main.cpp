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
//   --control PATH (orders, a line each, read as they are appended:
//     "push SERVICE PROCEDURE NAME=VALUE ..." sends the clients that request, as the presence
//     service does; a VALUE of "i64:N" is a 64-bit number, "bool:true|false" a flag, else text)
// Runs until it is killed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// The control file's orders, each once, as they are appended.
class ControlFile {
 public:
  explicit ControlFile(std::string path) : path_(std::move(path)) {}
  void poll(standin::GatewayStandIn& server) {
    if (path_.empty()) return;
    std::ifstream in(path_);
    in.seekg(static_cast<std::streamoff>(read_));
    std::string line;
    while (std::getline(in, line) && !in.eof()) {
      read_ += line.size() + 1;
      run(line, server);
    }
  }

 private:
  static ZTString wide(const std::string& text) {
    ZTString out;
    out.fromUTF8(text.c_str());
    return out;
  }
  static void run(const std::string& line, standin::GatewayStandIn& server) {
    std::istringstream words(line);
    std::string order, service, procedure, pair;
    words >> order >> service >> procedure;
    if (order != "push" || procedure.empty()) {
      std::fprintf(stderr, "control: not understood: %s\n", line.c_str());
      return;
    }
    ZTContainer params;
    while (words >> pair) {
      const size_t equals = pair.find('=');
      if (equals == std::string::npos) continue;
      const ZTString name = wide(pair.substr(0, equals));
      const char16_t* member = name.c_str();
      const std::string value = pair.substr(equals + 1);
      if (value.rfind("i64:", 0) == 0) params.setInt64(member, std::atoll(value.c_str() + 4));
      else if (value.rfind("bool:", 0) == 0) params.setBool(member, value == "bool:true");
      else params.setString(member, wide(value).c_str());
    }
    server.pushRequest(wide(service), wide(procedure), params);
  }

  std::string path_;
  size_t read_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  standin::GatewayOptions options;
  std::string control;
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
    } else if (key == "--control") {
      control = value;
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
  ControlFile orders(control);
  for (;;) {
    orders.poll(server);
    server.runOnce(10);
  }
}

// What iproute2's "ip" prints about the machine's links and IPv4 addresses, for tests that check
// the adapter facts against it.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/TvqShell.h"

namespace pal::testing {

struct IpLink {
  std::string name;
  std::string kind;     // "ether", "loopback", "ppp", ...
  std::string address;  // as ip prints it ("02:fc:00:00:00:01")
};

struct IpReport {
  std::vector<IpLink> links;                                // in interface order
  std::map<std::string, std::vector<std::string>> ipv4Of;  // dotted addresses per interface
};

// False when ip is missing or fails.
inline bool readIpReport(IpReport& report) {
  // The interface name of an "ip -o" line ("4: eth0@if9: ..." or "4: eth0    inet ...").
  const auto nameOf = [](std::istringstream& in) {
    std::string index, name;
    in >> index >> name;
    if (!name.empty() && name.back() == ':') name.pop_back();
    return name.substr(0, name.find('@'));
  };
  std::string links, addresses;
  if (!tvqtest::shellOutput("ip -o link 2>/dev/null", links) ||
      !tvqtest::shellOutput("ip -4 -o addr 2>/dev/null", addresses))
    return false;
  std::istringstream linkLines(links);
  for (std::string line; std::getline(linkLines, line);) {
    std::istringstream in(line);
    IpLink link;
    link.name = nameOf(in);
    const size_t at = line.find("link/");
    if (at == std::string::npos) continue;
    std::istringstream rest(line.substr(at + 5));
    rest >> link.kind >> link.address;
    report.links.push_back(link);
  }
  std::istringstream addrLines(addresses);
  for (std::string line; std::getline(addrLines, line);) {
    std::istringstream in(line);
    const std::string name = nameOf(in);
    std::string family, cidr;
    in >> family >> cidr;
    if (family == "inet") report.ipv4Of[name].push_back(cidr.substr(0, cidr.find('/')));
  }
  return true;
}

}  // namespace pal::testing

// The other process of the cross-process file-transfer test.
//   TransferPeerChild <port> <folder> [<incoming>]
// sends the big file and the tree of <folder>/child-out (none when <incoming> is given) and
// receives 2 (or <incoming>) transfers into <folder>/child-in.
//   TransferPeerChild <port> <folder> --chatter
// is a third participant that only keeps session traffic going beside the transfers.
#include <cstdio>
#include <cstdlib>

#include "transfer/tests/plugin/TransferPeer.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const std::string folder = argv[2];
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  ZTResult r = channelpeer::join(static_cast<uint16_t>(std::atoi(argv[1])), session, own);
  if (r.isError()) {
    std::fprintf(stderr, "child: join (%s)\n", channelpeer::describe(r).c_str());
    return 1;
  }
  if (argc == 4 && std::string(argv[3]) == "--chatter") {
    channelpeer::writeValue(folder + "/chatter-id", own);
    const std::string failure = transferpeer::chatter(session, folder);
    if (!failure.empty()) std::fprintf(stderr, "chatter: %s\n", failure.c_str());
    session->leave();
    return failure.empty() ? 0 : 1;
  }
  channelpeer::writeValue(folder + "/child-id", own);
  int64_t parent = 0;
  if (!channelpeer::awaitValue(folder + "/parent-id", parent)) return 1;
  const std::string out = folder + "/child-out";
  const std::vector<std::string> selections =
      argc == 4 ? std::vector<std::string>{} : std::vector<std::string>{out + "/big.bin", out + "/tree"};
  const int incoming = argc == 4 ? std::atoi(argv[3]) : 2;
  const std::string failure =
      transferpeer::run(session, static_cast<int32_t>(parent), selections, incoming, folder + "/child-in");
  if (!failure.empty()) std::fprintf(stderr, "child: %s\n", failure.c_str());
  session->leave();
  return failure.empty() ? 0 : 1;
}

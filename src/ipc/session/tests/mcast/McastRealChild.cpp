// The comm side of the multicast binding tests against the session API's own sessions.
//   serve CLSID   serves a services manager holding the session API's provider (its sessions
//                 connect to 127.0.0.1 only) as the class object CLSID until stdin reaches its
//                 end: 0, else 100 and up
#include "ipc/session/tests/mcast/McastChildren.h"

int main(int argc, char** argv) { return mcastchild::serveSessionApiProvider(argc, argv); }

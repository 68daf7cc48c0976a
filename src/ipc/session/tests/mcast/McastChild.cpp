// The comm side of the two-process multicast binding tests.
//   serve CLSID   serves a services manager holding a stand-in session provider as the class
//                 object CLSID until stdin reaches its end: 0, else 100 and up
#include "ipc/session/tests/mcast/McastChildren.h"

int main(int argc, char** argv) { return mcastchild::serveFakeProvider(argc, argv); }

// The second plug-in process of the three-process multicast test.
//   CLSID AUTHOR CHANNEL PORT   takes the session provider from the services manager served as
//                               CLSID, makes and joins a session through the servers on PORT,
//                               subscribes to the leaf of channel (AUTHOR, CHANNEL) and receives
//                               its epoch: writes "subscribed", then "packet <bytes>" per added
//                               packet and "received" to stderr; 0 then, else 100 and up
#include "ipc/session/tests/mcast/McastChildren.h"

int main(int argc, char** argv) { return mcastchild::runPlugIn(argc, argv); }

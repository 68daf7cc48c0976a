// What tests of this layer and of the layers above need to see of waits: never for product code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pal/wait/PalHandle.h"

namespace pal::detail {

// How many waiters are listed on the object (a WAIT_FAILED-free way for a test to know its
// threads are blocked).
size_t waitersOnForTest(Handle handle);
// Whether thread `tid` is blocked in a wait that its queue can end.
bool queueWaiterForTest(uint32_t tid);
// The prefix of the current run root's folders in /dev/shm.
std::string segmentPrefixForTest();
// The folder that holds the current user's session objects, and the machine's (Global\) folder.
std::string sessionFolderForTest();
std::string globalFolderForTest();

}  // namespace pal::detail

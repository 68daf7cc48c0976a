// The session bus the desktop's services listen on, or a bus of a test's own.
#pragma once

#include <string>

struct sd_bus;

namespace pal {

// address empty: the user's session bus. Null when the bus cannot be reached.
sd_bus* openSessionBusAt(const std::string& address);

}  // namespace pal

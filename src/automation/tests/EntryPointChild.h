// What the entry-point binding tests and their child agree on.
#pragma once

#include <cstdint>

namespace automationtest {

// stopDelegator with this value makes the child drop its entry point: the adapter then outlives it.
inline constexpr int32_t kDropEntryPoint = 1;
// The interface name the child's entry point declares, and the event it can wait for.
inline constexpr const char* kDeclaredInterface = "IQBNApplicationEntryPoint";
inline constexpr const char* kKnownEvent = "TVQ.Customer.UICustomerLauncher.WaitOnJoinSessionCommand";
inline constexpr int32_t kEventValue = 7;

}  // namespace automationtest

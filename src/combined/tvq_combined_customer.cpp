// The combined library that every process role loads: the module archives linked in whole, and
// the entries through which each small executable runs its process role.
#include "combined/mains/ProcessMains.h"

extern "C" {

const char* tvq_combined_customer_version() { return "0.1"; }

// The arguments are those of the executable's main; each role reads its own command line.
int tvq_comm_customer_main(int, char**) { return tvqCommMain(); }
int tvq_system_customer_main(int, char**) { return tvqSystemMain(); }
int tvq_user_customer_main(int, char**) { return tvqUserMain(); }
int tvq_user_medium_customer_main(int, char**) { return tvqUserMediumMain(); }
int tvq_user_high_customer_main(int, char**) { return tvqUserHighMain(); }
int tvq_host_main(int, char**) { return tvqHostMain(); }
}

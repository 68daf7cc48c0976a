// The combined library that every process role loads: the module archives linked in whole, and
// the entries through which each small executable runs its process role.
#include "combined/mains/ProcessMains.h"
#include "combined/mains/ProgramUsage.h"

extern "C" {

const char* tvq_combined_customer_version() { return "0.1"; }

// Each role reads its own command line; the arguments only meet the usage checks.
int tvq_comm_customer_main(int argc, char** argv) {
  return runProgram("tvq_comm_customer", argc, argv, [](int, char**) { return tvqCommMain(); }, tvqCommLogPath);
}
int tvq_system_customer_main(int argc, char** argv) {
  return runProgram("tvq_system_customer", argc, argv, [](int, char**) { return tvqSystemMain(); });
}
int tvq_user_customer_main(int argc, char** argv) {
  return runProgram("tvq_user_customer", argc, argv, [](int, char**) { return tvqUserMain(); });
}
int tvq_user_medium_customer_main(int argc, char** argv) {
  return runProgram("tvq_user_medium_customer", argc, argv, [](int, char**) { return tvqUserMediumMain(); });
}
int tvq_user_high_customer_main(int argc, char** argv) {
  return runProgram("tvq_user_high_customer", argc, argv, [](int, char**) { return tvqUserHighMain(); });
}
int tvq_service_main(int argc, char** argv) {
  return runProgram("tvq_service", argc, argv, [](int, char**) { return tvqServiceMain(); });
}
int tvq_host_main(int argc, char** argv) {
  return runProgram("tvq_host", argc, argv, [](int, char**) { return tvqHostMain(); });
}
}

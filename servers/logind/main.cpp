// tvq_logind_standin: org.freedesktop.login1's manager on a bus of the caller's own (a private
// dbus-daemon), as far as the product asks it: Reboot, LockSession and TerminateSession are
// recorded, one line a call, and answered without doing anything. It never connects to the
// machine's own system bus: without --bus it does not start.
//   --bus ADDRESS (the private bus, "unix:path=...")  --record PATH  [--ready-file PATH]
// Runs until SIGTERM or SIGINT; exits 0 then, 2 on bad options, 3 when the bus or the name
// cannot be had.
#include <systemd/sd-bus.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

struct Recorder {
  std::string path;
  void add(const std::string& line) const {
    std::ofstream out(path, std::ios::app);
    out << line << std::endl;
  }
};

int onReboot(sd_bus_message* call, void* data, sd_bus_error*) {
  int interactive = 0;
  if (sd_bus_message_read(call, "b", &interactive) < 0) return -EINVAL;
  static_cast<Recorder*>(data)->add(std::string("Reboot interactive=") + (interactive ? "true" : "false"));
  return sd_bus_reply_method_return(call, "");
}

// The session calls name a session by id; the stand-in knows none.
int onSessionCall(sd_bus_message* call, void* data, sd_bus_error* error) {
  const char* id = nullptr;
  if (sd_bus_message_read(call, "s", &id) < 0) return -EINVAL;
  static_cast<Recorder*>(data)->add(std::string(sd_bus_message_get_member(call)) + " " + id);
  return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession", "No session '%s' known", id);
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Reboot", "b", "", onReboot, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("LockSession", "s", "", onSessionCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("TerminateSession", "s", "", onSessionCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  std::string address, ready;
  Recorder recorder;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--bus") address = argv[i + 1];
    else if (key == "--record") recorder.path = argv[i + 1];
    else if (key == "--ready-file") ready = argv[i + 1];
  }
  if (argc % 2 == 0 || address.empty() || recorder.path.empty()) {
    std::fprintf(stderr, "usage: tvq_logind_standin --bus ADDRESS --record PATH [--ready-file PATH]\n");
    return 2;
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    std::fprintf(stderr, "tvq_logind_standin: no bus at %s\n", address.c_str());
    return 3;
  }
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kManager,
                               &recorder) < 0 ||
      sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0) {
    std::fprintf(stderr, "tvq_logind_standin: org.freedesktop.login1 not had on %s\n", address.c_str());
    sd_bus_flush_close_unref(bus);
    return 3;
  }
  if (!ready.empty()) std::ofstream(ready) << address << std::endl;
  while (!gStop) {
    int r = 0;
    while (!gStop && (r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0) break;
    sd_bus_wait(bus, 200000);
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}

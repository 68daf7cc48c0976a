#include "session/service/ServiceFactory.h"

namespace comm::session::service {

namespace {
thread_local IServiceFactory* tCurrent = nullptr;
}

IServiceFactory* currentServiceFactory() { return tCurrent; }
void setCurrentServiceFactory(IServiceFactory* factory) { tCurrent = factory; }

}  // namespace comm::session::service

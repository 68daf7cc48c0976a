// Until the launcher exists, the system process serves LAUNCHERCUSTOMER through this stand-in so
// that the comm process started by hand has an initial plug-in: it reports itself started, and on
// stop reports that it stopped and lets go of the process, which then ends with 0.
#pragma once

#include <memory>

class IPluginFactory;

std::shared_ptr<IPluginFactory> makeLauncherStandInFactory();

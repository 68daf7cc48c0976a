// Moved to the plug-in platform, which needs it first; kept so that existing includes still work.
#pragma once

#include "processes/rpc/IRemotable.h"

#include "ipc/core/LoggingIpc.h"
#include "ipc/core/ServicesManagerIpc.h"
#include <gtest/gtest.h>

// The registrations of the customer-service bindings: each header's static initialisers run once
// in every process that links the module.
#include "ipc/customer/SessionControlCustomerIpc.h"
#include "ipc/customer/UICustomerLauncherIpc.h"
#include "ipc/customer/UICustomerIpc.h"
#include "ipc/customer/ClipboardIpc.h"
#include "ipc/customer/MonitoringIpc.h"
#include "ipc/customer/FileTransferIpc.h"
#include "ipc/customer/DiagnosticsIpc.h"

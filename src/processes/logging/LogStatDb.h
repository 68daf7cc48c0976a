// Statistics rows: the one way any process records a row of numbers for the statistics
// database. A row is a container of signed 32-bit members "Format", "Type" and "Value1",
// "Value2", ... in order; it goes to the statistics operation of the gateway logging service,
// which the comm process serves and which sends rows to the server.
//
// The service is found anew for every row through the lookup the process installs once its
// services manager exists (ipc/core/LoggingTargetAdapter.h makes one over a services manager).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"

class IStatDbSink {
 public:
  virtual ~IStatDbSink() = default;
  virtual ZTResult logStatDb(const ZTContainer& row, int32_t value) = 0;
};

// Finds the gateway logging service; may succeed with no object (none registered).
using StatDbLookup = std::function<ZTResult(std::shared_ptr<IStatDbSink>&)>;

// An empty lookup removes it.
void setStatDbLookup(StatDbLookup lookup);

// The row as sent: "Format", "Type", then `count` values (none for a count of 0 or less).
ZTResult makeStatDbRow(int32_t format, int32_t type, const int32_t* values, int32_t count, ZTContainer& row);
// 2007 without a lookup, the lookup's failure, 2002 when it found nothing; else the service's
// answer. Nothing is sent when the service is not found.
ZTResult logStatDb(int32_t format, int32_t type, const int32_t* values, int32_t count);

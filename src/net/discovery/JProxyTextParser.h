// The text forms sniffers read proxies from: a single proxy address, the per-connection proxy
// server text of the IE settings and the proxy lists of the layer's own registry record.
#pragma once

#include <cstdint>

#include "net/discovery/JProxyRecords.h"

namespace comm::dodiv {

// "[scheme://]host:port": host and port of `text`; false when there is no ":" or the port has
// no digits or is 0. A port above 65,535 keeps its low 16 bits.
bool parseProxyAddress(const ZTString& text, ZTString& host, uint16_t& port);

// "host:port" for every protocol, or "http=... https=... socks=..." tags (case-insensitive); each
// valid proxy goes to `sink` with source 1.
void parseIeProxyText(const ZTString& text, JProxySink& sink);

// "host:port[,notes];..." items; those with a port of 1 to 65,535 go to `sink` as `kind` with
// source 4 and the notes number as the extra mask.
void parseRegistryProxyList(const ZTString& text, int32_t kind, JProxySink& sink);

}  // namespace comm::dodiv

// The accessors of the payload records, one line per key. Expanded in each record's own source
// file, so that a getter's warning names that file. Getters never fail: a missing or mistyped key
// is logged and the empty value answered; setters ignore their result; "has" tests presence.
#pragma once

#include "sessioncontrol/core/CCoreEvent.h"

#define RECORD_GET(Type, Name, Read) \
  Type get##Name(const ZTContainer& c) { return corepayload::Read(c, u"" #Name, ZT_HERE); }
#define RECORD_SET(Type, Name, Write) \
  void set##Name(ZTContainer& c, Type v) { c.Write(u"" #Name, v); }
#define RECORD_HAS(Name) \
  bool has##Name(const ZTContainer& c) { return corepayload::has(c, u"" #Name); }

#define RECORD_INT32(Name) RECORD_GET(int32_t, Name, readInt32) RECORD_SET(int32_t, Name, setInt32)
#define RECORD_INT64(Name) RECORD_GET(int64_t, Name, readInt64) RECORD_SET(int64_t, Name, setInt64)
#define RECORD_BOOL(Name) RECORD_GET(bool, Name, readBool) RECORD_SET(bool, Name, setBool)
#define RECORD_STRING(Name) RECORD_GET(ZTString, Name, readString) RECORD_SET(const ZTString&, Name, setString)
#define RECORD_BLOCK(Name) RECORD_GET(ZTMemBlock, Name, readBlock) RECORD_SET(const ZTMemBlock&, Name, setMemBlock)
#define RECORD_CONTAINER(Name) \
  RECORD_GET(ZTContainer, Name, readContainer) RECORD_SET(const ZTContainer&, Name, setContainer)

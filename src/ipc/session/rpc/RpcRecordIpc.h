// How the rpc call records cross processes: a request or response as its own stream form
// (comm/rpc/RpcCallRecords.h) inside a byte-length BSTR. An empty response pointer crosses as a
// null BSTR and arrives empty again, so a call that produced no response (a time-out, a
// cancellation, a handler that left it to the service) never has one made up for it.
#pragma once

#include <memory>

#include "comm/rpc/RpcCallRecords.h"
#include "ipc/core/IpcValue.h"

namespace ipcrpc {

// The record's stream form as a byte-length BSTR.
template <class Record>
ZTResult recordToBstr(const Record& record, pal::BSTR* out) {
  *out = nullptr;
  ZTMemBlock block;
  ZTMemWriter writer(&block);
  ZTResult r;
  if constexpr (std::is_same_v<Record, comm::rpc::RpcCallRequest>)
    r = record.writeRequest(writer);
  else
    r = record.writeResponse(writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = RpcComTranslators::toBstrBuffer(block, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// A new record read from the BSTR's bytes; on a failure `out` keeps what was read so far.
template <class Record>
ZTResult recordFromBstr(pal::BSTR in, std::shared_ptr<Record>& out) {
  ZTMemBlock block;
  ZTResult r = RpcComTranslators::fromBstrBuffer(in, block);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader reader(&block);
  if constexpr (std::is_same_v<Record, comm::rpc::RpcCallRequest>)
    r = comm::rpc::readRequest(out, reader);
  else
    r = comm::rpc::readResponse(out, reader);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

}  // namespace ipcrpc

// A request passed in: an empty pointer is refused with 2002 before anything is sent.
template <>
struct IpcArg<const std::shared_ptr<comm::rpc::RpcCallRequest>&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = std::shared_ptr<comm::rpc::RpcCallRequest>;
  using Holder = IpcBstr;
  static ZTResult send(const Local& v, Holder& h, IpcCallContext&) {
    if (!v) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
    return ipcrpc::recordToBstr(*v, h.out());
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) { return ipcrpc::recordFromBstr(c, l); }
};

// A response handed back.
template <>
struct IpcArg<std::shared_ptr<comm::rpc::RpcCallResponse>&> {
  static constexpr bool kOut = true;
  using Com = pal::BSTR*;
  using Local = std::shared_ptr<comm::rpc::RpcCallResponse>;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, Local& v, IpcCallContext&) {
    v.reset();
    if (!h.get()) return ZTError::eNoError;
    return ipcrpc::recordFromBstr(h.get(), v);
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    *c = nullptr;
    if (!l) return ZTError::eNoError;
    return ipcrpc::recordToBstr(*l, c);
  }
};

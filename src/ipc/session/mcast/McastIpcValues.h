// The values of the multicast session API in their component-object forms. Sets of ids and
// vectors of numbers cross as one byte-length BSTR of their elements back to back (host order;
// an empty one as null), lists of packets as a SAFEARRAY of BSTRs (an empty list as null), a
// channel id as exactly its 8 bytes (author, then number), key material as its bytes, and a
// result as its code and message.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ipc/core/IpcValue.h"
#include "ipc/core/RpcComContainerTranslators.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "session/base/SessionIds.h"
#include "session/base/SortedVectorSet.h"

// Sorted sets (packet ids, members, channel ids): their elements in ascending order. What arrives
// is sorted and freed of repeats again, whatever the sender wrote.
template <class T>
struct IpcArg<const comm::session::SortedVectorSet<T>&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = comm::session::SortedVectorSet<T>;
  using Holder = IpcBstr;
  static ZTResult send(const Local& v, Holder& h, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::vectorToBstr(v.values(), h.out());
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) { return ipcReadSortedSet(c, l); }
  static ZTResult ipcReadSortedSet(pal::BSTR c, Local& l) {
    std::vector<T> values;
    const ZTResult r = RpcComContainerTranslators::bstrToVector(c, values);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    l = Local::fromUnsorted(std::move(values));
    return ZTError::eNoError;
  }
};

// The caller's set is replaced.
template <class T>
struct IpcArg<comm::session::SortedVectorSet<T>&> {
  static constexpr bool kOut = true;
  using Com = pal::BSTR*;
  using Local = comm::session::SortedVectorSet<T>;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, Local& v, IpcCallContext&) {
    return IpcArg<const Local&>::ipcReadSortedSet(h.get(), v);
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::vectorToBstr(l.values(), c);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

// Vectors of numbers: order and repeats stay.
template <class T>
  requires std::is_arithmetic_v<T>
struct IpcArg<const std::vector<T>&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = std::vector<T>;
  using Holder = IpcBstr;
  static ZTResult send(const std::vector<T>& v, Holder& h, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::vectorToBstr(v, h.out());
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::bstrToVector(c, l);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

template <class T>
  requires std::is_arithmetic_v<T>
struct IpcArg<std::vector<T>&> {
  static constexpr bool kOut = true;
  using Com = pal::BSTR*;
  using Local = std::vector<T>;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, std::vector<T>& v, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::bstrToVector(h.get(), v);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::vectorToBstr(l, c);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

// A list of packets; an absent packet is a null element.
template <>
struct IpcArg<const std::vector<ZTMemBlockPtr>&> {
  static constexpr bool kOut = false;
  using Com = pal::SAFEARRAY*;
  using Local = std::vector<ZTMemBlockPtr>;
  using Holder = IpcSafeArrayHolder;
  static ZTResult send(const std::vector<ZTMemBlockPtr>& v, Holder& h, IpcCallContext&) {
    if (v.empty()) return ZTError::eNoError;
    const ZTResult r = RpcComContainerTranslators::memBlockVectorToSafeArray(v, h.out());
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::safeArrayToMemBlockVector(c, l);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

template <>
struct IpcArg<std::vector<ZTMemBlockPtr>&> {
  static constexpr bool kOut = true;
  using Com = pal::SAFEARRAY**;
  using Local = std::vector<ZTMemBlockPtr>;
  using Holder = IpcSafeArrayHolder;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, std::vector<ZTMemBlockPtr>& v, IpcCallContext&) {
    v.clear();
    const ZTResult r = RpcComContainerTranslators::safeArrayToMemBlockVector(h.get(), v);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    *c = nullptr;
    if (l.empty()) return ZTError::eNoError;
    const ZTResult r = RpcComContainerTranslators::memBlockVectorToSafeArray(l, c);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

// A channel id: its 8 bytes. Any other length is refused (12505) rather than cut or padded into
// another channel's id.
struct IpcChannelIdForm {
  static ZTResult write(const comm::types::ChannelUUId& id, pal::BSTR* out);
  static ZTResult read(pal::BSTR in, comm::types::ChannelUUId& id);
};

template <>
struct IpcArg<const comm::types::ChannelUUId&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = comm::types::ChannelUUId;
  using Holder = IpcBstr;
  static ZTResult send(const comm::types::ChannelUUId& v, Holder& h, IpcCallContext&) {
    return IpcChannelIdForm::write(v, h.out());
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) { return IpcChannelIdForm::read(c, l); }
};

template <>
struct IpcArg<comm::types::ChannelUUId&> {
  static constexpr bool kOut = true;
  using Com = pal::BSTR*;
  using Local = comm::types::ChannelUUId;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, comm::types::ChannelUUId& v, IpcCallContext&) {
    return IpcChannelIdForm::read(h.get(), v);
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) { return IpcChannelIdForm::write(l, c); }
};

// Key material: the block's bytes.
template <>
struct IpcArg<const ZTMemBlock&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = ZTMemBlock;
  using Holder = IpcBstr;
  static ZTResult send(const ZTMemBlock& v, Holder& h, IpcCallContext&) {
    const ZTResult r = RpcComTranslators::toBstrBuffer(v, h.out());
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    const ZTResult r = RpcComTranslators::fromBstrBuffer(c, l);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

template <>
struct IpcArg<ZTMemBlock&> {
  static constexpr bool kOut = true;
  using Com = pal::BSTR*;
  using Local = ZTMemBlock;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, ZTMemBlock& v, IpcCallContext&) {
    const ZTResult r = RpcComTranslators::fromBstrBuffer(h.get(), v);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    const ZTResult r = RpcComTranslators::toBstrBuffer(l, c);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

// Records that write and read themselves (serialize / deserialize through ZTMemWriter and
// ZTMemReader, their own big-endian forms) cross as those bytes in a byte-length BSTR.
template <class R>
ZTResult ipcRecordToBstr(const R& record, pal::BSTR* out) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ZTResult r = record.serialize(writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = RpcComTranslators::toBstrBuffer(block->data(), writer.position(), out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// The record's bytes in a new block, and a reader over them.
struct IpcRecordBytes {
  std::shared_ptr<ZTMemBlock> block = std::make_shared<ZTMemBlock>();
  ZTMemReader reader;
  ZTResult load(pal::BSTR in) {
    const ZTResult r = RpcComTranslators::fromBstrBuffer(in, *block);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    reader.reset(block);
    return ZTError::eNoError;
  }
};

// The record is replaced only when the whole of it could be read.
template <class R>
ZTResult ipcRecordFromBstr(pal::BSTR in, R& record) {
  IpcRecordBytes bytes;
  ZTResult r = bytes.load(in);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  R read;
  r = read.deserialize(bytes.reader);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  record = std::move(read);
  return ZTError::eNoError;
}

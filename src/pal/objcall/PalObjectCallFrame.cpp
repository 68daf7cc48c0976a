#include "pal/objcall/PalObjectCallFrame.h"

#include <cstring>

namespace pal::objcall {
namespace {

constexpr uint32_t kValueHeadBytes = 5;
// Below this, contents are copied into the frame; above, sent from where they lie.
constexpr uint32_t kBorrowBytes = 4096;

bool knownType(uint8_t t) { return t >= static_cast<uint8_t>(FrameType::Call) && t <= static_cast<uint8_t>(FrameType::Welcome); }

bool arrayType(VARTYPE vt) { return vt == VT_BSTR_ || vt == VT_I4_ || vt == VT_UI1_; }

}  // namespace

void encodeHeader(const FrameHeader& h, uint8_t out[kFrameHeaderBytes]) {
  out[0] = static_cast<uint8_t>(h.type);
  out[1] = h.flags;
  out[2] = 0;
  out[3] = 0;
  std::memcpy(out + 4, &h.length, 4);
  std::memcpy(out + 8, &h.callId, 8);
}

bool decodeHeader(const uint8_t in[kFrameHeaderBytes], FrameHeader& h) {
  if (!knownType(in[0]) || in[1] != 0 || in[2] != 0 || in[3] != 0) return false;
  FrameHeader out;
  out.type = static_cast<FrameType>(in[0]);
  std::memcpy(&out.length, in + 4, 4);
  std::memcpy(&out.callId, in + 8, 8);
  if (out.length > kMaxPayloadBytes) return false;
  h = out;
  return true;
}

// ---- writing ----

void PayloadWriter::head(Kind kind, uint32_t length) {
  uint8_t h[kValueHeadBytes];
  h[0] = static_cast<uint8_t>(kind);
  std::memcpy(h + 1, &length, 4);
  bytes(h, sizeof h);
}

void PayloadWriter::bytes(const void* data, uint32_t length) {
  own_.append(static_cast<const char*>(data), length);
  size_ += length;
}

void PayloadWriter::fixed(Kind kind, const void* data, uint32_t length) {
  head(kind, length);
  bytes(data, length);
}

void PayloadWriter::bstr(BSTR s) {
  if (!s) return head(Kind::NullBstr, 0);
  const uint32_t n = sysStringByteLen(s);
  head(Kind::Bstr, n);
  if (n < kBorrowBytes) return bytes(s, n);
  borrowed_.push_back(Borrowed{own_.size(), reinterpret_cast<const uint8_t*>(s), n});
  size_ += n;
}

uint32_t PayloadWriter::arrayBytes(SAFEARRAY* a) {
  // Type, lower bound and count, then the elements: one value per BSTR, or one block of numbers.
  const uint32_t count = a->rgsabound[0].cElements;
  uint32_t n = 3 * (kValueHeadBytes + 4);
  if (a->vt != VT_BSTR_) return n + kValueHeadBytes + count * a->cbElements;
  const BSTR* e = static_cast<const BSTR*>(a->pvData);
  for (uint32_t i = 0; i < count; ++i) n += kValueHeadBytes + sysStringByteLen(e[i]);
  return n;
}

void PayloadWriter::array(SAFEARRAY* a) {
  if (!a) return head(Kind::NullArray, 0);
  head(Kind::Array, arrayBytes(a));
  const uint32_t count = a->rgsabound[0].cElements;
  i32(a->vt);
  i32(a->rgsabound[0].lLbound);
  i32(static_cast<int32_t>(count));
  if (a->vt == VT_BSTR_) {
    const BSTR* e = static_cast<const BSTR*>(a->pvData);
    for (uint32_t i = 0; i < count; ++i) bstr(e[i]);
  } else {
    fixed(Kind::Bstr, a->pvData, count * a->cbElements);
  }
}

void PayloadWriter::object(const ObjectRef* ref) {
  if (!ref) return head(Kind::NullObject, 0);
  head(Kind::Object, kObjectRefBytes);
  bytes(&ref->pid, 4);
  bytes(&ref->exportId, 8);
  bytes(&ref->iid, 16);
}

void PayloadWriter::patchFirstI32(int32_t v) {
  if (own_.size() >= kValueHeadBytes + 4 && own_[0] == static_cast<char>(Kind::I32)) std::memcpy(own_.data() + kValueHeadBytes, &v, 4);
}

std::vector<FramePiece> PayloadWriter::pieces(const uint8_t* header) const {
  std::vector<FramePiece> v;
  v.reserve(2 + 2 * borrowed_.size());
  v.push_back(FramePiece{header, kFrameHeaderBytes});
  size_t at = 0;
  for (const Borrowed& b : borrowed_) {
    if (b.offset > at) v.push_back(FramePiece{own_.data() + at, b.offset - at});
    v.push_back(FramePiece{b.data, b.length});
    at = b.offset;
  }
  if (own_.size() > at) v.push_back(FramePiece{own_.data() + at, own_.size() - at});
  return v;
}

// ---- reading ----

bool PayloadReader::head(Kind& kind, uint32_t& length) {
  if (static_cast<size_t>(end_ - p_) < kValueHeadBytes) return false;
  uint32_t n;
  std::memcpy(&n, p_ + 1, 4);
  if (n > static_cast<size_t>(end_ - p_) - kValueHeadBytes) return false;
  kind = static_cast<Kind>(p_[0]);
  length = n;
  p_ += kValueHeadBytes;
  return true;
}

bool PayloadReader::fixed(Kind kind, void* out, uint32_t length) {
  const uint8_t* start = p_;
  Kind k;
  uint32_t n;
  if (!head(k, n) || k != kind || n != length) {
    p_ = start;
    return false;
  }
  std::memcpy(out, p_, n);
  p_ += n;
  return true;
}

bool PayloadReader::bstr(BSTR& s) {
  const uint8_t* start = p_;
  Kind k;
  uint32_t n;
  if (!head(k, n)) return false;
  if (k == Kind::NullBstr && n == 0) {
    s = nullptr;
    return true;
  }
  BSTR b = k == Kind::Bstr && n <= kMaxBstrBytes ? sysAllocStringByteLen(p_, n) : nullptr;
  if (!b) {
    p_ = start;
    return false;
  }
  p_ += n;
  s = b;
  return true;
}

bool PayloadReader::array(SAFEARRAY*& out) {
  const uint8_t* start = p_;
  Kind k;
  uint32_t n;
  if (!head(k, n)) return false;
  if (k == Kind::NullArray && n == 0) {
    out = nullptr;
    return true;
  }
  PayloadReader inner(p_, n);
  int32_t vt = 0, lbound = 0, count = 0;
  SAFEARRAY* a = nullptr;
  bool ok = k == Kind::Array && inner.i32(vt) && inner.i32(lbound) && inner.i32(count) && count >= 0 &&
            arrayType(static_cast<VARTYPE>(vt)) && vt == static_cast<VARTYPE>(vt);
  // Every element takes at least a value head, so the count cannot ask for more than is there.
  if (ok && vt == VT_BSTR_) ok = static_cast<uint32_t>(count) <= n / kValueHeadBytes;
  if (ok) {
    const SAFEARRAYBOUND bound{static_cast<uint32_t>(count), lbound};
    a = safeArrayCreate(static_cast<VARTYPE>(vt), 1, &bound);
    ok = a != nullptr;
  }
  if (ok && vt == VT_BSTR_) {
    BSTR* e = static_cast<BSTR*>(a->pvData);
    for (int32_t i = 0; ok && i < count; ++i) ok = inner.bstr(e[i]);
  } else if (ok) {
    Kind dk;
    uint32_t dn;
    ok = inner.head(dk, dn) && dk == Kind::Bstr && dn == static_cast<uint64_t>(count) * a->cbElements;
    if (ok) {
      if (dn) std::memcpy(a->pvData, inner.p_, dn);
      inner.p_ += dn;
    }
  }
  if (ok) ok = inner.atEnd();
  if (!ok) {
    if (a) safeArrayDestroy(a);
    p_ = start;
    return false;
  }
  p_ += n;
  out = a;
  return true;
}

bool PayloadReader::object(ObjectRef& ref, bool& present) {
  const uint8_t* start = p_;
  Kind k;
  uint32_t n;
  if (!head(k, n)) return false;
  if (k == Kind::NullObject && n == 0) {
    present = false;
    return true;
  }
  if (k != Kind::Object || n != kObjectRefBytes) {
    p_ = start;
    return false;
  }
  std::memcpy(&ref.pid, p_, 4);
  std::memcpy(&ref.exportId, p_ + 4, 8);
  std::memcpy(&ref.iid, p_ + 12, 16);
  p_ += n;
  present = true;
  return true;
}

}  // namespace pal::objcall

// BstrHolder: owns one BSTR, so that every BSTR a proxy or adapter makes is freed on every path.
// A holder whose wipe flag is set zeroes the BSTR's bytes before freeing it (texts that carried
// secrets).
#pragma once

#include "pal/objcall/PalOleAuto.h"

class BstrHolder {
 public:
  BstrHolder() = default;
  // A copy of the text; null text stays null.
  explicit BstrHolder(const char16_t* text, bool wipe = false);
  ~BstrHolder() { release(); }
  BstrHolder(const BstrHolder&) = delete;
  BstrHolder& operator=(const BstrHolder&) = delete;

  // Zeroes SysStringByteLen bytes first when the wipe flag is set, frees the BSTR and empties the
  // holder.
  void release();
  // For an out-parameter: frees what is held and answers the place to store the new BSTR.
  pal::BSTR* out();

  pal::BSTR get() const { return bstr_; }
  bool isNull() const { return bstr_ == nullptr; }
  void setWipe(bool wipe) { wipe_ = wipe; }
  bool wipe() const { return wipe_; }

  using FreeFunction = void (*)(pal::BSTR);
  // What release frees with (pal::sysFreeString unless replaced); answers the one replaced. For
  // tests that look at a BSTR as it is freed; not for use while other threads release holders.
  static FreeFunction setFreeFunction(FreeFunction free);

 private:
  pal::BSTR bstr_ = nullptr;
  bool wipe_ = false;
};

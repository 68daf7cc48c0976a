// Whether the codecs take their AVX2 paths: the processor has AVX2 and no test has turned them
// off. Every vector path gives the scalar path's results; tests compare the two.
#pragma once

bool ztCodecsAvx2();
// The same for the AVX-512 paths (see ZTCodecProcessor), which the AVX2 switch turns off with them.
bool ztCodecsAvx512();
// What the processor offers, asked once: kernel tables choose their forms from it (the switches
// above still decide each call). `avx512` is the foundation with the byte/word and vector-length
// extensions every AVX-512 kernel here uses.
struct ZTCodecProcessor {
  bool avx2 = false, avx512 = false, avx512vbmi = false, avx512vnni = false;
};
const ZTCodecProcessor& ztCodecProcessor();
// Tests only: false runs the scalar paths from then on, true the vector ones again.
void ztCodecsAllowVectors(bool allowed);

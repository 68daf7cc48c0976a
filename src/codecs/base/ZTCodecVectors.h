// Whether the codecs take their AVX2 paths: the processor has AVX2 and no test has turned them
// off. Every vector path gives the scalar path's results; tests compare the two.
#pragma once

bool ztCodecsAvx2();
// The same for the AVX-512 (foundation) paths, which the AVX2 switch turns off with them.
bool ztCodecsAvx512();
// Tests only: false runs the scalar paths from then on, true the vector ones again.
void ztCodecsAllowVectors(bool allowed);

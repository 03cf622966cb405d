// The x86-64 processor's features, as the C library recorded them when the
// process started (usable by this process, not only present): asking the
// processor again costs tens of microseconds on a virtual machine.
#include "isa/detection.h"

#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define VORLAN4_HAS_FEATURE(glibcName, gccName) CPU_FEATURE_ACTIVE(glibcName)
#else
// clang's C++ does not read glibc's header (it is written in C), and other C
// libraries have none: ask the processor (the detection first, since the
// level may be asked for while the program's statics are initialised).
#define VORLAN4_HAS_FEATURE(glibcName, gccName) (__builtin_cpu_init(), __builtin_cpu_supports(gccName))
#endif

namespace isa {

Features detectFeatures() {
  Features features;
  if (VORLAN4_HAS_FEATURE(AVX512F, "avx512f"))
    features.widest = Level::Avx512;
  else if (VORLAN4_HAS_FEATURE(AVX2, "avx2"))
    features.widest = Level::Avx2;
  features.byteShuffles = features.widest == Level::Avx512 && VORLAN4_HAS_FEATURE(AVX512BW, "avx512bw") &&
                          VORLAN4_HAS_FEATURE(AVX512_VBMI, "avx512vbmi") &&
                          VORLAN4_HAS_FEATURE(AVX512_VBMI2, "avx512vbmi2");
  return features;
}

}  // namespace isa

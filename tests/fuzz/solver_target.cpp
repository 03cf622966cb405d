// HOQRVS against its straightforward form on arbitrary matrices: the fast
// solver on the instruction set the input names must leave A (the lower
// triangle and the rows below N included), E, W and IND as the plain loops
// do, bit for bit. The bytes: the order N, the rows NA - N below it (0 to
// 3), IND and the instruction set, the tolerance, then two bytes for each
// element of the upper triangle, column by column. The cost of an input
// grows with the cube of N, so three inputs in four are of the orders 2 to
// 17 that the fuzzer gets through quickly, one in sixteen is of the
// program's order 60, and the rest take each order from 18 to 65. Element values come
// from a small table of kinds (integers, fractions, powers of two down to the
// subnormal range, repeated values) so that ties, cancellations, zeros of
// both signs, clusters and exactly negligible elements all occur. Values
// stay finite, but sums of large ones may still overflow on the way: a NaN
// then only has to be a NaN on both sides, since the order in which the
// processor meets two NaNs decides which one it passes on, and the compiler
// may swap the operands of a sum.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "eigen/hoqrvs.h"
#include "isa/instruction_set.h"
#include "fuzz/fuzz_support.h"
#include "reference/reference.h"

namespace {

using fuzz_support::finding;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// One element from two bytes: the high three bits of the first choose the
// kind, the rest its value.
float element(std::uint8_t kind, std::uint8_t value, float previous) {
  const int small = (kind & 0x1F) * 256 + value;  // 0 .. 8191
  const float sign = (value & 1) ? -1.0f : 1.0f;
  switch (kind >> 5) {
    case 0: return static_cast<float>(small - 4096);                     // integers
    case 1: return static_cast<float>(small - 4096) / 64.0f;             // short fractions
    case 2: return sign * std::ldexp(1.0f, (small % 300) - 150);          // powers of two, subnormal ones too
    case 3: return previous;                                             // repeats
    case 4: return sign * (value / 256.0f) * std::ldexp(1.0f, kind & 0x1F);
    case 5: return sign * static_cast<float>(small) * 1.0e-3f;
    case 6: return (value & 1) ? -0.0f : 0.0f;
    default: return sign * std::ldexp(1.0f + value / 256.0f, 60 + (kind & 0x1F));  // large
  }
}

int orderOf(std::uint8_t byte) {
  if (byte < 192) return 2 + byte % 16;
  if (byte < 240) return 18 + (byte - 192);
  return 60;
}

bool sameTable(const float* fast, const float* plain, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(fast[i]) && std::isnan(plain[i])) continue;
    if (std::memcmp(&fast[i], &plain[i], sizeof(float)) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const int N = orderOf(bytes.byte());
  const int NA = N + bytes.byte() % 4;
  const std::uint8_t flags = bytes.byte();
  const int IND = flags & 1;
  const isa::Level level = fuzz_support::useLevelOf(static_cast<std::uint8_t>(flags >> 1));
  const std::uint8_t tolerance = bytes.byte();
  const float EPS = tolerance == 0 ? 1.0e-7f : std::ldexp(1.0f, -static_cast<int>(tolerance % 40));

  // The rows below N and the lower triangle hold patterns that must come
  // back as they were (the lower triangle with eigenvalues only); values of
  // the lower triangle are huge, so that reading one would show in E.
  std::vector<float> A(static_cast<std::size_t>(NA) * N);
  for (std::size_t i = 0; i < A.size(); ++i) A[i] = static_cast<float>(i) * 0.5f - 7.0f;
  float previous = 1.0f;
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i <= j; ++i) {
      const std::uint8_t kind = bytes.byte();
      previous = element(kind, bytes.byte(), previous);
      A[i + static_cast<std::size_t>(NA) * j] = previous;
    }
    for (int i = j + 1; i < N; ++i) A[i + static_cast<std::size_t>(NA) * j] = 3.0e30f + static_cast<float>(i) * 1.0e24f;
  }

  std::vector<float> plainA = A;
  std::vector<float> E(N, -1.0f), plainE(N, -1.0f), W(N, -2.0f), plainW(N, -2.0f);
  int fastIND = IND;
  int plainIND = IND;
  HOQRVS(A.data(), NA, N, E.data(), W.data(), EPS, fastIND);
  HOQRVS_reference(plainA.data(), NA, N, plainE.data(), plainW.data(), EPS, plainIND);

  const std::string where = "order " + std::to_string(N) + ", leading dimension " + std::to_string(NA) +
                            ", IND " + std::to_string(IND) + ", instruction set " + std::string(isa::levelName(level));
  if (fastIND != plainIND) finding("HOQRVS status differs from the plain form: " + where);
  if (!sameTable(E.data(), plainE.data(), E.size())) finding("E differs from the plain form: " + where);
  if (!sameTable(W.data(), plainW.data(), W.size())) finding("W differs from the plain form: " + where);
  if (!sameTable(A.data(), plainA.data(), A.size())) finding("A differs from the plain form: " + where);
  return 0;
}

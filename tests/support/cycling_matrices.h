// Symmetric matrices of order 60 whose QR iteration meets two-row blocks that a
// shifted step could only turn round in a cycle: two equal diagonal elements
// coupled by an element that is at least the tolerance but less than half a
// unit in their last place, so that the Wilkinson shift rounds onto both.
// The rest of each matrix is diagonal (every other coupling is split off by
// the first scan), which leaves the pairs exactly as written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

struct CyclingMatrix {
  std::string what;
  int N = 60;
  std::vector<float> A;  // column-major, both triangles filled
};

inline std::vector<CyclingMatrix> cyclingMatrices() {
  struct Pair {
    int row;  // the pair is rows row and row + 1
    float diagonal;
    float coupling;
  };
  struct Shape {
    const char* what;
    float scale;  // of the diagonal 1 .. 60 outside the pairs
    std::vector<Pair> pairs;
  };
  // With the tolerance M * 1e-7 / 60, M the largest row sum: for a diagonal
  // up to 60 it is about 1e-7, below the couplings of the pairs at 7 (half
  // a unit in the last place of 7 is 2.4e-7); at 1e16 it is 1.7e8 with
  // half a unit 1.07e9.
  const std::vector<Shape> shapes = {
      {"the last two rows at 7", 1.0f, {{59, 7.0f, 1.35e-7f}}},
      {"rows 20 and 21 at 7, negative coupling", 1.0f, {{20, 7.0f, -2.0e-7f}}},
      {"three pairs at 7, 30 and -5", 1.0f, {{1, 7.0f, 1.5e-7f}, {30, 30.0f, 9.0e-7f}, {58, -5.0f, 1.2e-7f}}},
      {"the last two rows at 1e16", 1.0e14f, {{59, 1.0e16f, -5.3e8f}}},
  };
  std::vector<CyclingMatrix> all;
  for (const Shape& shape : shapes) {
    CyclingMatrix m;
    m.what = shape.what;
    m.A.assign(static_cast<std::size_t>(m.N) * m.N, 0.0f);
    auto a = [&](int i, int j) -> float& { return m.A[(i - 1) + static_cast<std::size_t>(m.N) * (j - 1)]; };
    for (int i = 1; i <= m.N; ++i) a(i, i) = shape.scale * static_cast<float>(i);
    for (const Pair& p : shape.pairs) {
      a(p.row, p.row) = p.diagonal;
      a(p.row + 1, p.row + 1) = p.diagonal;
      a(p.row, p.row + 1) = p.coupling;
      a(p.row + 1, p.row) = p.coupling;
    }
    all.push_back(std::move(m));
  }
  return all;
}

}  // namespace testing_support

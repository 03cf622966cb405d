// The drawing library on values that a run, or a damaged one, can leave:
// NaN and infinite values, no values at all, the largest finite ones, a
// negative largest eigenvalue. Every picture is drawn, is a whole SVG file
// and holds no number that is not one.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "pictures/picture_module.h"
#include "driver/results.h"

#if defined(VORLAN4_PICTURE_LIBRARY)
namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Largest = std::numeric_limits<float>::max();

// A run's results: 500 records of plain values, then changed by `damage`.
std::unique_ptr<driver::ResultTables> results(const std::function<void(driver::ResultTables&)>& damage) {
  auto r = std::make_unique<driver::ResultTables>();
  r->DataKind = 1;
  r->RecordCount = driver::MaxRecords;
  for (int k = 0; k < driver::LeadCount; ++k) {
    r->Eigenvalues[k] = 100.0f / static_cast<float>(k + 1);
    r->CumulativeRatios[k] = static_cast<float>(k + 1) / driver::LeadCount;
  }
  for (int i = 0; i < driver::LeadCount * driver::LeadCount; ++i) r->Loadings[i] = std::sin(0.3f * i) * 0.2f;
  for (int i = 0; i < driver::ScoredComponents * driver::MaxRecords; ++i) r->Shares[i] = 0.1f + 0.001f * (i % 200);
  damage(*r);
  return r;
}

// Where the file has "nan" or "inf" as a word of its own (as printf writes
// a number that is not one), not inside a word such as "dominant-baseline".
bool printsANonNumber(const std::string& svg) {
  for (const char* word : {"nan", "inf"})
    for (std::size_t at = svg.find(word); at != std::string::npos; at = svg.find(word, at + 1))
      if (at == 0 || !std::isalpha(static_cast<unsigned char>(svg[at - 1]))) return true;
  return false;
}

TEST(Pictures, NonFiniteAndExtremeValuesNeverFailAPicture) {
  void* library = dlopen(VORLAN4_PICTURE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto draw = reinterpret_cast<driver::DrawPictures>(dlsym(library, driver::PictureFunction));
  ASSERT_NE(draw, nullptr);
  using R = driver::ResultTables;
  const std::vector<std::pair<const char*, std::function<void(R&)>>> cases = {
      {"plain", [](R&) {}},
      {"all NaN", [](R& r) {
         for (float& v : r.Eigenvalues) v = NaN;
         for (float& v : r.CumulativeRatios) v = NaN;
         for (float& v : r.Loadings) v = NaN;
         for (float& v : r.Shares) v = NaN;
       }},
      {"infinities", [](R& r) {
         r.Eigenvalues[0] = Inf;
         r.Eigenvalues[7] = -Inf;
         r.CumulativeRatios[3] = Inf;
         r.Loadings[5] = Inf;
         r.Loadings[70] = -Inf;
         r.Shares[10] = Inf;
         r.Shares[600] = -Inf;
         r.Shares[1200] = NaN;
       }},
      {"largest finite", [](R& r) {
         r.Eigenvalues[0] = Largest;
         r.Eigenvalues[59] = std::numeric_limits<float>::denorm_min();
         r.CumulativeRatios[0] = -Largest;
         r.Loadings[0] = Largest;
         r.Loadings[61] = -Largest;
         r.Shares[0] = Largest;
       }},
      {"negative and zero eigenvalues", [](R& r) {
         for (int k = 0; k < driver::LeadCount; ++k) r.Eigenvalues[k] = k % 2 ? 0.0f : -1.0f;
       }},
      {"no records", [](R& r) { r.RecordCount = 0; }},
      {"one record", [](R& r) { r.RecordCount = 1; }},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    const auto tables = results(damage);
    std::size_t sizes[driver::PictureCount * driver::PictureFormatCount] = {};
    char* bytes = draw(1u << int(driver::PictureFormat::Svg), driver::DefaultPictureWidth,
                       driver::DefaultPictureHeight, 1, tables.get(), "damaged.txt", sizes);
    ASSERT_NE(bytes, nullptr);
    const std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
    std::size_t at = 0;
    for (int picture = 0; picture < driver::PictureCount; ++picture) {
      SCOPED_TRACE(picture);
      const std::string svg(bytes + at, sizes[picture * driver::PictureFormatCount]);
      at += svg.size();
      EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
      EXPECT_NE(svg.find("</svg>", svg.size() > 16 ? svg.size() - 16 : 0), std::string::npos);
      EXPECT_FALSE(printsANonNumber(svg));
    }
  }
}

}  // namespace
#endif

// The drawing library on values that a run, or a damaged one, can leave:
// NaN and infinite values, no values at all, the largest finite ones, a
// negative largest eigenvalue. Every picture is drawn, is a whole SVG file
// and holds no number that is not one. And no text of a picture is cut at
// its edge, at any size the command line accepts: read back from PNG, the
// outermost rows and columns of pixels are blank.
#include <gtest/gtest.h>

#include <dlfcn.h>
#if defined(VORLAN4_TEST_PNG)
#include <png.h>
#endif

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_module.h"
#include "driver/results.h"

// In the sanitizer build: Fontconfig, which PLplot's Cairo devices use
// through Pango for the PNG pictures, keeps its caches to the end of the
// process; they are not leaks of the drawing library (as for the program,
// app/main.cpp).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLAN4_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VORLAN4_LEAK_CHECKED)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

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
                       driver::DefaultPictureHeight, 1, tables.get(), "damaged.txt", nullptr, sizes);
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

// The pictures' own (non-blank) pixels that lie in the outermost rows and
// columns of a PNG file: "" where there are none, else where they are.
std::string inkAtTheEdge(const std::string& png) {
#if defined(VORLAN4_TEST_PNG)
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return "not a PNG file";
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return "a PNG file that cannot be read";
  const unsigned width = image.width, height = image.height;
  // Blank: white, or transparent.
  const auto blank = [&](unsigned x, unsigned y) {
    const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return p[3] == 0 || (p[0] == 255 && p[1] == 255 && p[2] == 255);
  };
  std::string found;
  const auto look = [&](const char* side, unsigned x, unsigned y, unsigned dx, unsigned dy, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
      if (!blank(x + i * dx, y + i * dy)) {
        found += std::string(side) + " at pixel " + std::to_string(i) + " of " + std::to_string(count) + "; ";
        return;
      }
  };
  look("top row", 0, 0, 1, 0, width);
  look("bottom row", 0, height - 1, 1, 0, width);
  look("left column", 0, 0, 0, 1, height);
  look("right column", width - 1, 0, 0, 1, height);
  return found;
#else
  (void)png;
  return std::string();
#endif
}

TEST(Pictures, NoTextIsCutAtTheEdgeOfAPictureOfAnyAcceptedSize) {
#if !defined(VORLAN4_TEST_PNG)
  GTEST_SKIP() << "this build found no libpng (Debian: libpng-dev) to read the PNG pictures back";
#else
  void* library = dlopen(VORLAN4_PICTURE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto draw = reinterpret_cast<driver::DrawPictures>(dlsym(library, driver::PictureFunction));
  const auto device = reinterpret_cast<driver::PictureDevice>(dlsym(library, driver::DeviceFunction));
  ASSERT_NE(draw, nullptr);
  ASSERT_NE(device, nullptr);
  if (device(static_cast<int>(driver::PictureFormat::Png)) == 0)
    GTEST_SKIP() << "PLplot's pngcairo device is not installed (Debian: plplot-driver-cairo)";
  using R = driver::ResultTables;
  const auto plain = results([](R&) {});
  // Ten records, the eigenvalues past the ninth rounding noise (drawn apart,
  // with the widest key), every record marked.
  const auto noisy = results([](R& r) {
    r.RecordCount = 10;
    for (int k = 9; k < driver::LeadCount; ++k) r.Eigenvalues[k] = 3e-5f / static_cast<float>(k);
  });
  // The widest tick labels.
  const auto extreme = results([](R& r) {
    r.Eigenvalues[0] = Largest;
    r.Eigenvalues[59] = std::numeric_limits<float>::denorm_min();
    r.CumulativeRatios[0] = -Largest;
    r.Loadings[0] = -0.0375f;
    for (int i = 1; i < driver::LeadCount * driver::LeadCount; ++i) r.Loadings[i] = 0.03f;
  });
  const auto none = results([](R& r) {
    for (float& v : r.Eigenvalues) v = NaN;
    for (float& v : r.CumulativeRatios) v = NaN;
    for (float& v : r.Loadings) v = NaN;
    for (float& v : r.Shares) v = NaN;
  });
  const char* const longTitle =
      "\u60A3\u8005 0001, the clinic of 2007 (old building), resting map after the second session of the day";
  struct Size {
    double width, height;
  };
  // The smallest, the default, a large one, and the smallest side against
  // a long one.
  const Size smallest = {driver::SmallestPictureWidth, driver::SmallestPictureHeight};
  const std::vector<Size> sizes = {smallest, {driver::DefaultPictureWidth, driver::DefaultPictureHeight}, {250, 250},
                                   {driver::SmallestPictureWidth, 250}, {250, driver::SmallestPictureHeight}};
  struct Case {
    const char* what;
    const R* tables;
    const char* title;  // as DrawPictures takes it
    std::vector<Size> sizes;
  };
  const std::vector<Case> cases = {
      {"the file's name", plain.get(), nullptr, sizes},
      {"a long title of the user's", plain.get(), longTitle, sizes},
      {"no title", plain.get(), "", {smallest}},
      {"rounding noise", noisy.get(), nullptr, {smallest, sizes[1]}},
      {"the widest labels", extreme.get(), longTitle, {smallest}},
      {"no values", none.get(), nullptr, {smallest}},
  };
  static const char* const pictures[] = {"scree", "shares", "loadings"};
  for (const Case& c : cases) {
    for (const Size& size : c.sizes) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.width) + " x " + std::to_string(size.height));
      std::size_t lengths[driver::PictureCount * driver::PictureFormatCount] = {};
      char* bytes = draw(1u << int(driver::PictureFormat::Png), size.width, size.height, 1, c.tables,
                         "a_map_file_of_the_archive_2007_old_clinic.txt", c.title, lengths);
      ASSERT_NE(bytes, nullptr);
      const std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
      std::size_t at = 0;
      for (int picture = 0; picture < driver::PictureCount; ++picture) {
        const std::size_t length = lengths[picture * driver::PictureFormatCount + int(driver::PictureFormat::Png)];
        EXPECT_EQ(inkAtTheEdge(std::string(bytes + at, length)), "") << pictures[picture];
        at += length;
      }
    }
  }
#endif
}

}  // namespace
#endif

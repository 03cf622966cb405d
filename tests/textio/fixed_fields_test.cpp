// Integer and fixed-point fields of the score file's records.
#include "textio/fixed_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// 31 bits of a linear congruential sequence.
std::uint32_t nextBits(std::uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<std::uint32_t>(state >> 33);
}

// Floats of every size from random bit patterns (those finite and below
// `limit` in magnitude), each followed by one that `regular` makes from the
// same bits.
template <typename Regular>
std::vector<float> randomValues(std::uint64_t seed, int count, float limit, Regular regular) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t bits = nextBits(seed);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (std::isfinite(f) && std::fabs(f) < limit) values.push_back(f);
    values.push_back(regular(bits));
  }
  return values;
}

struct IntegerCase {
  int value;
  int width;
  const char* field;
};

TEST(IntegerField, RightJustifiedOrAsterisks) {
  const IntegerCase cases[] = {
      {7, 5, "    7"},
      {0, 5, "    0"},
      {123, 8, "     123"},
      {-1234567, 8, "-1234567"},
      {12345678, 8, "12345678"},
      {123456789, 8, "********"},
      {-12345678, 8, "********"},
      {99999, 5, "99999"},
      {100000, 5, "*****"},
      {-2147483647 - 1, 8, "********"},
      {-2147483647 - 1, 11, "-2147483648"},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(textio::integerField(c.value, c.width), c.field)
        << "value " << c.value << " width " << c.width;
  }
}

struct FixedCase {
  float value;
  const char* field;
};

TEST(FixedField, FourDecimalsInEightColumns) {
  const float inf = std::numeric_limits<float>::infinity();
  const FixedCase cases[] = {
      {0.5f, "  0.5000"},
      {0.25f, "  0.2500"},
      {0.0625f, "  0.0625"},
      {0.4375f, "  0.4375"},
      {1.0f, "  1.0000"},
      {0.0f, "  0.0000"},
      // Exact halves go to the even digit.
      {0.03125f, "  0.0312"},
      {0.09375f, "  0.0938"},
      {0.15625f, "  0.1562"},
      {0.21875f, "  0.2188"},
      // Below half a unit of the last decimal: zero, and never a minus sign.
      {0.00004f, "  0.0000"},
      {-0.00004f, "  0.0000"},
      {-0.0f, "  0.0000"},
      // Only the stored value decides: 0.00005f is stored just below
      // 0.00005, the next single just above it.
      {0.00005f, "  0.0000"},
      {std::nextafter(0.00005f, 1.0f), "  0.0001"},
      {-0.25f, " -0.2500"},
      {123.4567f, "123.4567"},
      {-23.4567f, "-23.4567"},
      {1000.0f, "********"},
      // No room for the 0 before the point: it is left out.
      {-0.5f, " -0.5000"},
      {std::numeric_limits<float>::quiet_NaN(), " NaN    "},
      {inf, "Infinity"},
      {-inf, "********"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(textio::fixedField(c.value, 8, 4), c.field) << "value " << c.value;
  }
}

TEST(FixedField, LeadingZeroOnlyWhereThereIsRoom) {
  EXPECT_EQ(textio::fixedField(0.5f, 6, 4), "0.5000");
  EXPECT_EQ(textio::fixedField(0.5f, 5, 4), ".5000");
  EXPECT_EQ(textio::fixedField(-0.5f, 6, 4), "-.5000");
  EXPECT_EQ(textio::fixedField(0.5f, 4, 4), "****");
  EXPECT_EQ(textio::fixedField(12.5f, 5, 4), "*****");
}

// Wide fields against printf's "%#.*f" of the exact binary value, for every
// number of decimals the short path takes and one more: random floats of
// every size, and multiples of 2^-12, among which every exact half of the
// last decimal lies.
TEST(FixedField, DigitsAreThoseOfTheExactBinaryValue) {
  const std::vector<float> values = randomValues(99, 20000, 1e12f, [](std::uint32_t bits) {
    return static_cast<float>(static_cast<int>(bits % 200000) - 100000) * 0x1.0p-12f;
  });
  for (const float value : values) {
    for (int decimals = 1; decimals <= 10; ++decimals) {
      char text[128];
      std::snprintf(text, sizeof text, "%#.*f", decimals, static_cast<double>(value));
      std::string expected = text;
      if (expected[0] == '-' && expected.find_first_of("123456789") == std::string::npos)
        expected.erase(0, 1);
      expected.insert(0, 40 - expected.size(), ' ');
      ASSERT_EQ(textio::fixedField(value, 40, decimals), expected) << value << ", " << decimals;
    }
  }
}

// Fields of every short width, where the digits, the sign, the 0 before the
// point and the asterisks all compete for the columns: the field is the text
// printf gives, without the sign of a value that rounds to zero, without the
// 0 before the point while the text is too wide, and asterisks if it still is.
std::string modelFixedField(float value, int width, int decimals) {
  char text[128];
  std::snprintf(text, sizeof text, "%#.*f", decimals, static_cast<double>(value));
  std::string field = text;
  if (field[0] == '-' && field.find_first_of("123456789") == std::string::npos) field.erase(0, 1);
  const std::size_t zero = field[0] == '-' ? 1 : 0;
  if (static_cast<int>(field.size()) > width && field.compare(zero, 2, "0.") == 0)
    field.erase(zero, 1);
  if (static_cast<int>(field.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - field.size(), ' ') + field;
}

TEST(FixedField, ShortFieldsOfEveryWidth) {
  std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, 0.03125f, 0.09375f, 0.99995f,
                               9.99995f, -0.00004f, 123456.0f, 16777216.0f, 1e9f, -1e9f};
  // Random floats, and shares and their neighbours.
  for (const float value : randomValues(7, 4000, 1e10f, [](std::uint32_t bits) {
         return static_cast<float>(bits % 100001) * 1e-5f;
       }))
    values.push_back(value);
  for (const float value : values)
    for (int decimals = 1; decimals <= 10; ++decimals)
      for (int width = 0; width <= 17; ++width)
        ASSERT_EQ(textio::fixedField(value, width, decimals), modelFixedField(value, width, decimals))
            << value << ", width " << width << ", " << decimals << " decimals";
}

TEST(IntegerField, ShortFieldsOfEveryWidth) {
  std::uint64_t state = 11;
  std::vector<int> values = {0, 1, -1, 9, 10, -10, 2147483647, -2147483647 - 1};
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t bits = nextBits(state);
    values.push_back(static_cast<int>(bits >> (bits % 31)) * (bits % 2 ? -1 : 1));
  }
  for (const int value : values) {
    for (int width = 0; width <= 17; ++width) {
      std::string text = std::to_string(value);
      const std::string expected = static_cast<int>(text.size()) > width
                                       ? std::string(static_cast<std::size_t>(width), '*')
                                       : std::string(width - text.size(), ' ') + text;
      ASSERT_EQ(textio::integerField(value, width), expected) << value << ", width " << width;
    }
  }
}

}  // namespace

// Integer and fixed-point fields of the score file's records.
#include "textio/fixed_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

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

}  // namespace

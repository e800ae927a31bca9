// The binary forms of a size: which units each takes, the decimal it writes,
// and the rounding at a tenth's half and at the step to the next unit.

#include "platform/size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <utility>

namespace kelvara::platform {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * kKiB;
constexpr std::uint64_t kGiB = kMiB * kKiB;

// What a screen reader says of a volume's size.
TEST(BinarySizeText, RoundedIsAVolumesSizeWithAtMostOneDecimal) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {kKiB, "1 KiB"},
      {8 * kKiB * kKiB, "8 MiB"},
      {4 * kGiB + kGiB / 2, "4.5 GiB"},
      {4 * kGiB + kGiB / 100, "4 GiB"},                 // 4.01: no decimal shown
      {kGiB * 1024 - kGiB / 50, "1 TiB"},               // 1023.98 GiB rounds up a unit
      {std::uint64_t{5000} * kGiB * 1024, "5000 TiB"},  // no unit past TiB
      {~std::uint64_t{0}, "16777216 TiB"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(BinarySizeText(bytes, BinarySizeForm::Rounded), text) << bytes;
  }
}

TEST(BinarySizeText, EachFormTakesItsUnitsAndDecimal) {
  using Form = BinarySizeForm;
  const std::tuple<std::uint64_t, Form, const char*> cases[] = {
      {1, Form::Rounded, "1 byte"},
      {kMiB + kMiB / 4, Form::Rounded, "1.3 MiB"},  // a tenth's half rounds up
      {kMiB - 1, Form::RoundedFromMiB, "1048575 bytes"},
      {15 * kMiB + kMiB / 2, Form::RoundedFromMiB, "15.5 MiB"},
      {kGiB - kMiB / 32, Form::RoundedFromMiB, "1 GiB"},  // 1023.97 MiB is a whole GiB
      {2048 * kGiB, Form::RoundedFromMiB, "2048 GiB"},    // nothing past GiB
      {0, Form::OneDecimal, "0.0 KiB"},
      {100, Form::OneDecimal, "0.1 KiB"},
      {kGiB - kMiB / 32, Form::OneDecimal, "1.0 GiB"},
      {0, Form::Whole, "0 B"},
      {512, Form::Whole, "512 B"},
      {4 * kKiB, Form::Whole, "4 KiB"},
      {kMiB + kKiB, Form::Whole, "1025 KiB"},
      {2 * kMiB, Form::Whole, "2 MiB"},
      {4 * kKiB + 1, Form::Whole, "4097 B"},
  };
  for (const auto& [bytes, form, text] : cases) {
    EXPECT_EQ(BinarySizeText(bytes, form), text) << bytes << " in form " << static_cast<int>(form);
  }
}

}  // namespace
}  // namespace kelvara::platform

#pragma once
// An exact decimal number for display rounding: sign, digits and the power of ten of the last
// digit. Built from the shortest text that reads back as a given double, so 0.1 is exactly 0.1
// here.

#include <cstddef>
#include <optional>
#include <string>

namespace lumo::l10n {

class Decimal {
 public:
  // The shortest round-trip decimal of a finite value (the sign of -0.0 kept); nothing when not
  // finite.
  [[nodiscard]] static std::optional<Decimal> from_double(double value);

  // Rounds half to even so that at most `digits` fraction digits remain.
  void round_fraction(std::size_t digits);
  // Rounds half to even so that no digit below the `digits`-th significant digit remains (0 acts as
  // 1).
  void round_significant(std::size_t digits);
  // Removes fraction digits that are zero.
  void strip_fraction_zeros();
  // Appends zero fraction digits until at least `digits` show.
  void pad_fraction(std::size_t digits);
  // Appends zero fraction digits until at least `digits` significant digits show (0 acts as 1).
  void pad_significant(std::size_t digits);
  // Multiplies by 10^power (power may be negative).
  void shift(int power) { exponent_ += power; }

  [[nodiscard]] bool negative() const { return negative_; }
  [[nodiscard]] std::size_t fraction_digits() const {
    return exponent_ < 0 ? static_cast<std::size_t>(-exponent_) : 0;
  }
  // Plain text: "-" for negatives, integer digits (at least `min_integer_digits`, at least one),
  // "." and the fraction digits when there are any.
  [[nodiscard]] std::string to_string(std::size_t min_integer_digits = 1) const;

 private:
  void normalise();
  // Drops the last `count` digits, rounding half to even.
  void drop_digits(std::size_t count);

  bool negative_ = false;
  std::string digits_;  // no leading zeros; empty for zero
  int exponent_ = 0;    // value = digits * 10^exponent
};

}  // namespace lumo::l10n

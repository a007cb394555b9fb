// The one number syntax of the command line: plain decimal digits, with a fraction for seconds.
// No sign, no spaces, no hexadecimal or exponent: "+5", " 5", "0x10" and "1e3" are refused.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// A whole number from `min` to `max` written as decimal digits.
inline std::optional<std::uint64_t> ParseDecimal(std::string_view s, std::uint64_t min, std::uint64_t max) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return std::nullopt;
  return v;
}

// Seconds as DIGITS, DIGITS.DIGITS or .DIGITS, below `max`.
inline std::optional<double> ParseDecimalSeconds(std::string_view s, double max) {
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  double v = 0;
#if defined(__cpp_lib_to_chars)
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v >= max) return std::nullopt;
#else
  // Libraries without the floating-point from_chars (libc++ 14, the web build): strtod reads the
  // same checked digits, correctly rounded as well.
  const std::string digits(s);
  char* end = nullptr;
  v = std::strtod(digits.c_str(), &end);
  if (end != digits.c_str() + digits.size() || !std::isfinite(v) || v >= max) return std::nullopt;
#endif
  return v;
}

}  // namespace host

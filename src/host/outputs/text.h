// How the launcher shows a value from the command line in a message: always on one line, so
// that a message is one line whatever a name holds.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// `s` in double quotes, with the quote, the backslash and every control character escaped
// (\n, \t, \r, \xNN); bytes from 80h on (UTF-8) are kept.
inline std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (b < 0x20 || b == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A file name as messages show it: as it is, unless it holds a control character, then quoted.
inline std::string Shown(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return Quoted(s);
  }
  return std::string(s);
}

}  // namespace host

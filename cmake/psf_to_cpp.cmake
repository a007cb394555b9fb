# cmake -DIN=font.psf -DOUT=font.cpp -P psf_to_cpp.cmake
# Checks a PSF1 file with 256 glyphs of 16 bytes and writes its glyphs as pc::vga::kRomFont8x16.
file(READ ${IN} header LIMIT 4 HEX)
if(NOT header MATCHES "^3604..10$")
  message(FATAL_ERROR "${IN}: not a PSF1 font with 16-byte glyphs (header ${header})")
endif()
file(SIZE ${IN} size)
if(size LESS 4100)
  message(FATAL_ERROR "${IN}: too short for 256 glyphs (${size} bytes)")
endif()
file(READ ${IN} glyphs OFFSET 4 LIMIT 4096 HEX)
set(lines "")
foreach(code RANGE 255)
  math(EXPR at "${code} * 32")
  string(SUBSTRING "${glyphs}" ${at} 32 glyph)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," glyph "${glyph}")
  string(APPEND lines "    ${glyph}\n")
endforeach()
file(WRITE ${OUT}
"// Generated from ${IN}; do not edit.\n"
"#include \"pc/vga/rom_font.h\"\n\n"
"namespace pc::vga {\n\n"
"const std::uint8_t kRomFont8x16[256 * 16] = {\n${lines}};\n\n"
"}  // namespace pc::vga\n")

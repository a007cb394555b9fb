# The video BIOS's 8x16 character set: Debian's console-data package ships the VGA ROM shapes
# in CP437 order as a PSF1 file. It is unpacked and turned into a C++ array at build time.
find_file(KV_ROM_FONT_PSF default8x16.psf.gz
  PATHS /usr/share/consolefonts /usr/share/kbd/consolefonts NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KV_ROM_FONT_PSF)
  message(FATAL_ERROR "default8x16.psf.gz not found: install the Debian package console-data "
                      "(apt-get install console-data) or set KV_ROM_FONT_PSF to the file")
endif()
find_program(KV_GZIP gzip REQUIRED)

set(KV_ROM_FONT_CPP ${CMAKE_BINARY_DIR}/generated/rom_font_8x16.cpp)
add_custom_command(OUTPUT ${KV_ROM_FONT_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${KV_GZIP} -dc ${KV_ROM_FONT_PSF} > ${CMAKE_BINARY_DIR}/generated/default8x16.psf
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_BINARY_DIR}/generated/default8x16.psf -DOUT=${KV_ROM_FONT_CPP}
          -P ${CMAKE_CURRENT_LIST_DIR}/psf_to_cpp.cmake
  DEPENDS ${KV_ROM_FONT_PSF} ${CMAKE_CURRENT_LIST_DIR}/psf_to_cpp.cmake
  COMMENT "Converting the 8x16 ROM font"
  VERBATIM)
target_sources(kv_pc PRIVATE ${KV_ROM_FONT_CPP})

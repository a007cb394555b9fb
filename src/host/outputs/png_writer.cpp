// PNG files through libpng: screenshots and the contact sheet.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/outputs/output_file.h"
#include "host/outputs/screenshot.h"

namespace host {

// Its own function, so that nothing of the caller is live across libpng's longjmp.
bool EncodePng(std::FILE* f, const Image& image) {
  // With null error callbacks libpng uses its own handler, which jumps back to the setjmp below
  // instead of returning.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Allocated before setjmp, so a jump back lands where the vector is still in scope and is freed
  // normally on return.
  std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
  bool ok = png && info;
  // setjmp returns 0 at first and encoding goes on below; a libpng error returns here a second
  // time with a nonzero value.
  if (ok && setjmp(png_jmpbuf(png))) {
    ok = false;
  } else if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
      const std::uint32_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
      for (int x = 0; x < image.width; ++x) {
        // The pixel's top byte is dropped: 0x00123456 is stored as the bytes 12, 34, 56.
        row[3 * x] = static_cast<png_byte>(src[x] >> 16);
        row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
        row[3 * x + 2] = static_cast<png_byte>(src[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  // Reached after success, a libpng error or a failed create; null pointers are accepted here.
  png_destroy_write_struct(&png, &info);
  return ok;
}

bool WritePng(OutputFile& out, const Image& image, std::string& error) {
  // ScaleTo4x3 gives a 0x0 image for a frame it cannot use.
  if (image.width <= 0 || image.height <= 0) {
    error = out.shown() + ": no picture to write";
    out.Discard();
    return false;
  }
  if (!EncodePng(out.file(), image)) {
    error = out.shown() + ": writing the PNG failed";
    out.Discard();
    return false;
  }
  return out.Commit(error);
}

bool WritePng(const std::filesystem::path& file, const Image& image, std::string& error) {
  OutputFile out;
  return out.Open(file, error) && WritePng(out, image, error);
}

}  // namespace host

/*
 * Turns a palette-and-pixels picture into a block of a prescribed byte size, raw or as run-length
 * pairs. FitToSize renders at varying detail and counts pairs until the picture meets the budget,
 * with MergeRuns as its last resort; EncodeBlob then writes the result. Both take their budget
 * from cmp::PairCount, so a picture fitted to a size also passes the pair check when encoded for
 * that size.
 */
#include "cmp_writer.h"

#include <stdexcept>

#include "formats/cmp.h"

namespace datagen {
namespace cmp = formats::cmp;

std::size_t CountPairs(std::span<const std::uint8_t> pixels) {
  std::size_t pairs = 0;
  std::size_t i = 0;
  while (i < pixels.size()) {
    std::size_t j = i + 1;
    while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
    // Rounds up: with a limit of 255, a run of 600 gives (600 + 254) / 255 = 3 pairs.
    pairs += (j - i + cmp::kMaxRun - 1) / cmp::kMaxRun;
    i = j;
  }
  return pairs;
}

std::optional<std::vector<std::uint8_t>> EncodeCmp(const Picture& pic, std::size_t size, std::size_t coded) {
  if (size < cmp::kPaletteBytes || size == cmp::kRawSize || coded > cmp::kPixels) return std::nullopt;
  const std::size_t pairs = cmp::PairCount(size);
  const std::span<const std::uint8_t> px(pic.pixels.data(), coded);
  if (CountPairs(px) > pairs) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(size);
  for (const Rgb& c : pic.palette) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
    out.push_back(0);
  }
  std::size_t i = 0;
  while (i < px.size()) {
    // The cap keeps the count within one byte and splits long runs just as CountPairs counted
    // them.
    std::size_t j = i + 1;
    while (j < px.size() && px[j] == px[i] && j - i < static_cast<std::size_t>(cmp::kMaxRun)) ++j;
    out.push_back(static_cast<std::uint8_t>(j - i));
    out.push_back(px[i]);
    i = j;
  }
  while (out.size() + 2 <= size) {
    out.push_back(0);
    out.push_back(0);
  }
  if (out.size() < size) out.push_back(0);
  return out;
}

std::vector<std::uint8_t> EncodeRaw(const Picture& pic) {
  std::vector<std::uint8_t> out;
  out.reserve(cmp::kRawSize);
  for (const Rgb& c : pic.palette) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
  out.insert(out.end(), pic.pixels.begin(), pic.pixels.end());
  return out;
}

std::vector<std::uint8_t> EncodeBlob(const Picture& pic, std::size_t size, const std::string& what) {
  if (size == cmp::kRawSize) return EncodeRaw(pic);
  auto blob = EncodeCmp(pic, size);
  if (!blob) {
    throw std::runtime_error(what + ": picture needs " + std::to_string(CountPairs(pic.pixels)) + " runs, its " +
                             std::to_string(size) + "-byte blob holds " + std::to_string(cmp::PairCount(size)));
  }
  return *blob;
}

bool MergeRuns(std::vector<std::uint8_t>& pixels, std::size_t pairs, const MergeRule& may_merge) {
  // The length limit grows 2, 3, 4, 6, 8, 11, so the shortest runs go first; the budget is tested
  // only between whole passes.
  for (std::size_t min_len = 2; CountPairs(pixels) > pairs; min_len += 1 + min_len / 4) {
    if (min_len > cmp::kPixels) return false;
    std::size_t i = 0;
    bool have_prev = false;
    std::uint8_t prev = 0;
    while (i < pixels.size()) {
      std::size_t j = i + 1;
      while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
      // A merged run leaves prev alone, so neighbouring short runs all fold into the last kept
      // one. In 5 5 5 7 8 8 with limit 2, the 7 becomes 5 and 8 8 stays.
      if (have_prev && j - i < min_len && (!may_merge || may_merge(pixels[i], prev))) {
        for (std::size_t k = i; k < j; ++k) pixels[k] = prev;
      } else {
        prev = pixels[i];
        have_prev = true;
      }
      i = j;
    }
  }
  return true;
}

Picture FitToSize(const Renderer& render, std::size_t size, const MergeRule& may_merge) {
  if (size == cmp::kRawSize) return render(1.0);
  const std::size_t pairs = cmp::PairCount(size);
  Picture best = render(1.0);
  if (CountPairs(best.pixels) <= pairs) return best;
  Picture low = render(0.0);
  if (CountPairs(low.pixels) > pairs) {
    if (!MergeRuns(low.pixels, pairs, may_merge)) {
      throw std::runtime_error("picture cannot be simplified into " + std::to_string(size) + " bytes");
    }
    return low;
  }
  // Bisect for the most detailed level that fits.
  double lo = 0.0, hi = 1.0;
  // From here lo fits and hi does not, and best is the picture drawn at lo. Nine halvings narrow
  // the gap to 1/512.
  best = std::move(low);
  for (int step = 0; step < 9; ++step) {
    const double mid = (lo + hi) / 2;
    Picture p = render(mid);
    if (CountPairs(p.pixels) <= pairs) {
      lo = mid;
      best = std::move(p);
    } else {
      hi = mid;
    }
  }
  return best;
}

}  // namespace datagen

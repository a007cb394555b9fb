// Writers of the picture blobs: CMP at an exact byte size, and raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/cmp_reader.h"
#include "picture.h"

namespace datagen {

// The fewest (count, value) pairs that code these pixels: one per maximal run of equal
// values, split every 255 pixels.
std::size_t CountPairs(std::span<const std::uint8_t> pixels);

// A compressed blob of exactly `size` bytes, or nothing when the picture needs more pairs
// than the size holds (or the size is not one of a compressed blob). Spare room is filled
// with pairs of count 0 and, for an odd size, one last byte; the decoder ignores both.
// `coded` pixels are coded from the start (fewer leave the rest of the target as it was).
std::optional<std::vector<std::uint8_t>> EncodeCmp(const Picture& pic, std::size_t size,
                                                   std::size_t coded = formats::cmp::kPixels);

// A raw blob (64768 bytes).
std::vector<std::uint8_t> EncodeRaw(const Picture& pic);

// The blob of a picture block: raw for 64768 bytes, else CMP; throws std::runtime_error
// (naming `what`) when the picture does not fit.
std::vector<std::uint8_t> EncodeBlob(const Picture& pic, std::size_t size, const std::string& what);

// Simplifying a picture to a budget. The renderer draws the picture at a detail level in
// [0, 1] (1 = full grain and dithering; lower = fewer dither levels, flatter areas); the
// fitter finds the most detailed level whose runs fit into `size`. If even level 0 is too
// busy, runs shorter than a growing length are merged into the run before them where
// `may_merge(from, into)` allows it (so pixels a scene relies on keep their class).
using Renderer = std::function<Picture(double detail)>;
using MergeRule = std::function<bool(std::uint8_t from, std::uint8_t into)>;
Picture FitToSize(const Renderer& render, std::size_t size, const MergeRule& may_merge = {});

// Merges short runs (in place) until the pixels need at most `pairs` pairs; false if the
// rule forbids enough merges.
bool MergeRuns(std::vector<std::uint8_t>& pixels, std::size_t pairs, const MergeRule& may_merge);

// Reading blobs back (src/formats/cmp_reader.h).
using formats::DecodeBlob;
using formats::DecodedBlob;

}  // namespace datagen

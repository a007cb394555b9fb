// A listening copy of a show module for ordinary tracker players. The show's chip reads each
// pair of sample bytes as one 16-bit word and plays note C-2 at 5512.5 words a second; a tracker
// reads bytes as 8-bit samples and plays C-2 (period 428) at the PAL Amiga's 3546895 / 428 =
// 8287 a second. The copy holds the same song with every sample converted to 8-bit and
// resampled by that ratio, each loop repeated as often as it takes to hold a whole number of
// bytes within kLoopCents of the exact length, and each note's level written as the volume
// command a tracker obeys. The notes keep their periods: libxmp plays them in equal temperament
// (0 to 1.05 cents sharp of the show, whose semitone is 341/4096 of an octave), libopenmpt as
// the period table's whole numbers round them (1.6 cents flat to 6.6 sharp, by note).
#pragma once

#include <cstdint>
#include <vector>

namespace music {

// The tracker's playback rate of C-2 over the chip's.
inline constexpr double kTrackerRateRatio = 3546895.0 / 428 / 5512.5;
// How far a looped sample's pitch in the copy may stray from the show's, in cents.
inline constexpr double kLoopCents = 0.25;

// Throws std::invalid_argument on a module too short or without the "M.K." signature.
std::vector<std::uint8_t> TrackerCopy(const std::vector<std::uint8_t>& module);

}  // namespace music

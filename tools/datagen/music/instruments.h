// The song's instruments: 16-bit samples synthesised in code. Each pitched sample is authored at
// the chip's playback rate of the note it is rooted on (C-1 2756.25, C-2 5512.5, C-3 11025 words
// a second), so that note sounds it at its own pitch. Tuning: a C plays 2756.25 / 84 = 32.8125 Hz
// times a power of two (A = 441.5 Hz), which makes every C cycle a whole number of words long.
//
// Looped samples hold a strictly periodic sustain: every partial completes a whole number of
// cycles over the loop, and the periodic region starts well before the loop (the chip loops four
// words early) and runs to past its end, before the 21 bytes the loader zeroes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/module_writer.h"

namespace music {

// Sample numbers as the patterns use them.
enum Smp : std::uint8_t {
  kKickHat = 1,     // kick, closed hat on the second 16th        (drums rooted on G-3)
  kOpenHat = 2,     // open hat, closed hat on the second 16th
  kKickSnare = 3,   // kick and snare together, closed hat after
  kKick = 4,        // kick alone
  kSnare = 5,       // short snare for rolls and fills
  kHats = 6,        // two closed hats
  kCrash = 7,       // kick under a crash cymbal                   (C-3)
  kSubBass = 8,     // looped sine sub, C-1 = C1                   (C-1)
  kPluckBass = 9,   // plucked saw bass with a closing filter, C-2 = C2 (C-2)
  kReese = 10,      // looped detuned-saw bass, C-1 = C2           (C-1)
  kPadMinor = 11,   // looped minor pad, C-2 = C3 minor chord      (C-2)
  kPadMajor = 12,   // looped major pad
  kStabMinor = 13,  // chord stab, C-3 = C3 minor                  (C-3)
  kStabMajor = 14,
  kLead = 15,      // looped lead with delayed vibrato, C-3 = C4  (C-3)
  kLeadHigh = 16,  // looped soft saw lead, C-2 = C4              (C-2)
  kBell = 17,      // inharmonic bell, C-3 = C5                   (C-3)
  kPluck = 18,     // short plucked saw for arpeggios, C-3 = C4   (C-3)
  kRiser = 19,     // one bar of rising filtered noise            (C-2)
  kAtmos = 20,     // looped dark drone with shimmer, C-2 = C3    (C-2); absorbs the spare bytes
  kRest = 21,      // silence: a note on it stops the channel
  kUsedSamples = 21,
};

// Note index (G-3) the drum samples are authored at, so played on it they sound as recorded.
inline constexpr int kDrumRoot = 31;

// Words of every sample but the drone, which takes what is left.
std::size_t FixedSampleWords();
// Bounds on the drone's length in words.
inline constexpr std::size_t kAtmosMinWords = 12000;
inline constexpr std::size_t kAtmosMaxWords = 32384;

// All samples, 1..kUsedSamples, the drone `atmos_words` long. Throws std::invalid_argument when
// `atmos_words` is out of bounds.
std::vector<ModuleSample> BuildSamples(std::size_t atmos_words);

// The chip's playback rate in words per second for note k (0 = C-1 .. 35 = B-3).
double NoteRate(int k);

}  // namespace music

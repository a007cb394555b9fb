/*
 * Expands a table of short pattern plans into full four-channel patterns and pairs them with the
 * order in which they play. ComposeSong hands each plan to Build, which runs the drum, bass, chord
 * and lead writers in turn over one pattern. They share a Writer that turns pitches into periods
 * and levels into volume parameters. A later write replaces an earlier one in the same cell, so
 * crashes, fills, opening rests and the closing fade must come after the notes they override or
 * complete.
 */
#include "music/composer.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "formats/module.h"
#include "music/instruments.h"

namespace music {
namespace fm = formats::module;
namespace {

// Pitches count semitones with C4 = 60. Each sample sounds pitch = tracker note index + offset.
int PitchOffset(std::uint8_t s) {
  // Put subtracts this offset to get the note index. D1 is pitch 26, so on kSubBass it becomes
  // index 2, while the same index on kLead sounds an octave higher, at pitch 38.
  switch (s) {
    case kSubBass:
    case kPluckBass:
    case kStabMinor:
    case kStabMajor:
      return 24;
    case kReese:
    case kPadMinor:
    case kPadMajor:
    case kLead:
    case kPluck:
    case kAtmos:
      return 36;
    case kLeadHigh:
    case kBell:
      return 48;
    default:
      return 0;  // unpitched: the pitch given is the note index
  }
}

// Default level of each sample as the effect parameter b3 (124 = full, 64 = -12 dB).
std::uint8_t Level(std::uint8_t s) {
  switch (s) {
    case kHats:
      return 116;
    case kSubBass:
      return 80;
    case kPluckBass:
      return 100;
    case kReese:
      return 96;
    case kPadMinor:
    case kPadMajor:
      return 88;
    case kStabMinor:
    case kStabMajor:
      return 96;
    case kPluck:
      return 80;
    case kAtmos:
      return 100;
    case kLead:
    case kLeadHigh:
      return 92;
    case kBell:
      return 88;
    case kRiser:
      return 92;
    default:
      // kRest and the drum samples other than kHats take this level. With the clamp in Put at 127,
      // a positive delta has almost no room here.
      return 124;
  }
}

constexpr std::uint8_t kVolumeEffect = 0xC;

// Both kinds of chord have their fifth 7 semitones above the root. The minor flag picks a third of
// 3 semitones instead of 4, or the matching minor or major sample.
struct Chord {
  int pc;  // pitch class, C = 0
  bool minor;
};
constexpr Chord Dm{2, true}, Bb{10, false}, Gm{7, true}, A{9, false}, Eb{3, false};

using Prog = std::array<Chord, 4>;
// One chord per bar. Equal neighbours matter: the pad and sub-bass styles that test for a change
// strike the first of them and let it ring through the next bar.
constexpr Prog kIntro{Dm, Dm, Eb, Dm};
constexpr Prog kThemeA{Dm, Bb, Gm, A};
constexpr Prog kDevelop{Bb, Gm, Dm, A};
constexpr Prog kThemeB{Gm, Dm, Eb, A};
constexpr Prog kFinaleA{Dm, Dm, Bb, Bb};
constexpr Prog kFinaleB{Gm, Gm, A, A};
constexpr Prog kFinaleEnd{Gm, A, Dm, Dm};

enum class Drums { kNone, kTicks, kKickBars, kBuild, kFull, kFullVar, kBreak, kHalf, kHats };
enum class Bass { kNone, kPedal, kRoll, kOff, kReese, kHalf, kSubChord };
enum class Chords { kNone, kPad, kPadHalf, kStabs, kArp, kAtmos };
enum class Lead {
  kNone,
  kBells,
  kMotif,
  kAnswer,
  kFrag,
  kThemeB,
  kThemeB2,
  kHalfA,
  kHalfB,
  kBellMotif,
  kBellHalfA,
  kBellHalfB,
  kBellEnding
};
// A short fill replaces the last half bar, rows 56 to 63. A long fill replaces the whole last bar,
// rows 48 to 63.
enum Fill { kNoFill = 0, kShortFill = 1, kLongFill = 2 };

// The plans are written as positional initialisers that leave out trailing defaults, so a new
// field belongs at the end. One inserted in the middle would shift the values that follow it in
// the table.
struct PatternPlan {
  Prog prog;
  Drums drums;
  Bass bass;
  Chords chords;
  Lead lead;
  std::uint8_t lead_sample = kLead;  // kLead or kLeadHigh
  int lead_transpose = 0;            // semitones
  Fill fill = kNoFill;
  bool crash = false;
  bool echo = false;
  bool riser = false;   // rising noise on the lead channel in the last bar
  int fade = 0;         // b3 taken off per bar; the last chord then dies away (see Build)
  bool silent = false;  // rests only
};

// --- Melodies ------------------------------------------------------------------------------------
struct Event {
  int row;
  int pitch;  // -1: rest
  int len;
};

// Pitch class of each note letter, A..G.
constexpr int kLetterPitchClass[] = {9, 11, 0, 2, 4, 5, 7};

// The octave is a single digit after an optional sharp. "A#4" gives pitch class 9 + 1 = 10, then
// 12 * 5 + 10 = 70. A token that is too short makes at() throw.
int ParsePitch(const std::string& t) {
  if (t == "-") return -1;
  int pc = kLetterPitchClass[t.at(0) - 'A'];
  std::size_t i = 1;
  if (t.at(i) == '#') {
    ++pc;
    ++i;
  }
  const int octave = t.at(i) - '0';
  return 12 * (octave + 1) + pc;
}

// "A4:6 G4:2 | D4:8" -> events; bars are 16 rows and must add up.
std::vector<Event> Melody(const char* text) {
  std::vector<Event> ev;
  int row = 0;
  std::string s(text);
  std::size_t at = 0;
  while (at < s.size()) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '|')) ++at;
    if (at >= s.size()) break;
    std::size_t end = s.find_first_of(" |", at);
    if (end == std::string::npos) end = s.size();
    const std::string tok = s.substr(at, end - at);
    const std::size_t colon = tok.find(':');
    const int len = std::stoi(tok.substr(colon + 1));
    ev.push_back({row, ParsePitch(tok.substr(0, colon)), len});
    row += len;
    at = end;
  }
  // The total is what is tested. Bar lines are skipped like spaces, so they guide the reader and
  // do not affect the rows.
  if (row != fm::kRows) throw std::logic_error("melody does not fill four bars: " + s);
  return ev;
}

// This melody and the ones below are parsed on first use and then shared by reference, so a text
// of the wrong length throws at the first call that needs it.
const std::vector<Event>& MotifA() {
  static const auto m =
      Melody("A4:6 G4:2 F4:4 E4:2 F4:2 | D4:8 -:2 F4:2 A4:4 | A#4:6 A4:2 G4:4 F4:2 G4:2 | E4:6 C#4:2 E4:6 -:2");
  return m;
}
const std::vector<Event>& Answer() {
  static const auto m =
      Melody("D4:4 F4:2 A4:6 G4:2 F4:2 | F4:6 D4:2 F4:4 G4:4 | A#4:4 A4:4 G4:2 F4:2 E4:4 | C#4:4 E4:4 A3:6 -:2");
  return m;
}
const std::vector<Event>& ThemeB() {
  static const auto m = Melody(
      "D5:3 A#4:3 G4:2 A#4:4 A4:2 G4:2 | A4:6 F4:2 D4:4 F4:2 A4:2 | D#5:3 D5:3 A#4:2 G4:4 A#4:2 D5:2 | "
      "C#5:6 A4:2 E4:6 -:2");
  return m;
}
const std::vector<Event>& ThemeB2() {
  static const auto m =
      Melody("D5:3 D5:3 A#4:2 G4:4 A#4:4 | F5:3 F5:3 D5:2 A4:6 -:2 | G5:3 G5:3 D#5:2 D5:4 A#4:4 | C#5:8 E5:4 A5:2 -:2");
  return m;
}
// The motif's last phrase at half speed, turned to end on the tonic.
const std::vector<Event>& Ending() {
  // The closing rest is there to fill the fourth bar for the length test. The bells skip rests,
  // and the silence in that bar comes from the fade in Build.
  static const auto m = Melody("A#4:8 A4:8 | G4:8 E4:4 C#4:4 | D4:16 | -:16");
  return m;
}
const std::vector<Event>& IntroBells() {
  static const auto m = Melody("A4:8 F4:8 | D4:16 | A#4:8 G4:8 | E4:16");
  return m;
}

// Half of a melody at half speed: part 0 stretches bars 1-2, part 1 bars 3-4.
std::vector<Event> HalfTime(const std::vector<Event>& m, int part) {
  std::vector<Event> out;
  for (const Event& e : m) {
    // Events are picked by their starting row. In part 1 a note at row 40 with length 4 has r = 8,
    // so it lands on row 16 with length 8, and the 32 source rows fill all 64.
    const int r = e.row - 32 * part;
    if (r < 0 || r >= 32) continue;
    out.push_back({2 * r, e.pitch, 2 * e.len});
  }
  return out;
}

// A figure over each bar's chord tones: fifth, third, root, octave, fifth, third.
std::vector<Event> Fragment(const Prog& prog) {
  std::vector<Event> out;
  for (int b = 0; b < 4; ++b) {
    // A major gives root 69, third 73, fifth 76 and octave 81. Even a root of B would peak at 83,
    // which is index 35 on kLeadHigh, the top of its range, so the figure is never folded down.
    const int root = 60 + prog[static_cast<std::size_t>(b)].pc;  // C4..B4, for the high lead
    const int third = root + (prog[static_cast<std::size_t>(b)].minor ? 3 : 4);
    const int fifth = root + 7;
    const int r0 = 16 * b;
    const Event bar[] = {{r0, fifth, 3},         {r0 + 3, third, 3},  {r0 + 6, root, 2},
                         {r0 + 8, root + 12, 4}, {r0 + 12, fifth, 2}, {r0 + 14, third, 2}};
    out.insert(out.end(), std::begin(bar), std::end(bar));
  }
  return out;
}

// --- Writing cells -------------------------------------------------------------------------------
class Writer {
 public:
  explicit Writer(Pattern& p, int fade) : p_(p), fade_(fade) {}

  // A note at the sample's default level plus `delta` (in steps of the effect parameter).
  void Put(int row, int ch, std::uint8_t sample, int pitch, int delta = 0) {
    // Rows outside the pattern are dropped without an error, so callers may compute a row past the
    // end.
    if (row < 0 || row >= fm::kRows) return;
    // An index outside the table moves by whole octaves until it fits, which keeps the note name
    // but changes its height. Pitch 84 on kLead gives 48, then 36, then 24.
    int k = pitch - PitchOffset(sample);
    while (k < 0) k += 12;
    while (k >= fm::kNoteCount) k -= 12;
    int b3 = Level(sample) + delta;
    // The fade grows by bar, not by row. With a fade of 14, a kBell note in the third bar gets 88
    // - 28 = 60. The floor of 8 keeps a heavily reduced note from reaching zero or wrapping when
    // it is stored as a byte.
    b3 -= fade_ * (row / 16);
    b3 = std::clamp(b3, 8, 127);
    fm::Cell& c = At(p_, row, ch);
    c.sample = sample;
    c.period = fm::kPeriodTable[static_cast<std::size_t>(k)];
    c.effect = kVolumeEffect;
    c.param = static_cast<std::uint8_t>(b3);
  }
  // A rest is itself a note, played on kRest, so it takes the channel over from the note before it
  // and the cell no longer counts as empty. Adding the offset cancels the subtraction in Put and
  // leaves note index 24.
  void Rest(int row, int ch) { Put(row, ch, kRest, 24 + PitchOffset(kRest)); }
  // Period 0 marks an unused cell, because Put stores a period from the table. The row is not
  // range-checked here, unlike in Put and Clear.
  bool Empty(int row, int ch) const { return p_[static_cast<std::size_t>(row * fm::kChannels + ch)].period == 0; }
  void Clear(int row, int ch) {
    if (row >= 0 && row < fm::kRows) At(p_, row, ch) = fm::Cell{};
  }

 private:
  Pattern& p_;
  int fade_;
};

constexpr int kDrumCh = 0, kBassCh = 1, kChordCh = 2, kLeadCh = 3;

// Lays down the plain beat bar by bar, then the crash, then the fill. The last two remove hits
// from the beat, so they cannot move ahead of the loop.
void WriteDrums(Writer& w, const PatternPlan& s) {
  auto hit = [&](int row, std::uint8_t smp, int delta = 0) { w.Put(row, kDrumCh, smp, kDrumRoot, delta); };
  for (int b = 0; b < 4; ++b) {
    const int r0 = 16 * b;
    switch (s.drums) {
      case Drums::kNone:
        break;
      case Drums::kTicks:
        hit(r0 + 8, kHats, -44);
        // Only the fourth bar gets this soft snare, on its last beat at row 60, pitched 9
        // semitones down.
        if (b == 3) w.Put(r0 + 12, kDrumCh, kSnare, kDrumRoot - 9, -48);
        break;
      case Drums::kKickBars:
        hit(r0, kKick, -12);
        for (int i = 1; i < 4; ++i) hit(r0 + 4 * i, kHats, -28);
        break;
      case Drums::kBuild:
        for (int i = 0; i < 4; ++i) {
          hit(r0 + 4 * i, kKick, -8);
          hit(r0 + 4 * i + 2, kOpenHat, -40);
        }
        break;
      case Drums::kFull:
      case Drums::kFullVar:
        for (int i = 0; i < 4; ++i) {
          // A cell holds one sample, so each beat uses a combined one: kKickHat on beats 1 and 3,
          // kKickSnare on 2 and 4. The open hat falls halfway between beats.
          hit(r0 + 4 * i, (i % 2) ? kKickSnare : kKickHat);
          hit(r0 + 4 * i + 2, kOpenHat);
        }
        // The extra kick comes in the second and fourth bars. Row 11 is odd, so it replaces none
        // of the hits written above.
        if (s.drums == Drums::kFullVar && b % 2 == 1) hit(r0 + 11, kKick, -16);
        break;
      case Drums::kBreak: {
        const std::pair<int, std::uint8_t> bar[] = {{0, kKickHat}, {2, kHats},     {4, kKickSnare},  {6, kOpenHat},
                                                    {8, kHats},    {10, kKickHat}, {12, kKickSnare}, {14, kOpenHat}};
        for (auto [r, smp] : bar) hit(r0 + r, smp);
        break;
      }
      case Drums::kHalf: {
        const std::pair<int, std::uint8_t> bar[] = {{0, kKickHat},   {2, kHats},  {4, kHats},  {6, kOpenHat},
                                                    {8, kKickSnare}, {10, kHats}, {12, kHats}, {14, kOpenHat}};
        for (auto [r, smp] : bar) hit(r0 + r, smp);
        break;
      }
      case Drums::kHats:
        for (int i = 0; i < 4; ++i) {
          hit(r0 + 4 * i, kHats, -20);
          hit(r0 + 4 * i + 2, kOpenHat, -48);
        }
        break;
    }
  }
  if (s.crash) {
    // The crash rings on through the half beat it would share with the next hit.
    hit(0, kCrash);
    // The crash has already replaced the hit on row 0. With row 2 empty as well, the next hit in
    // the full beats is on row 4.
    w.Clear(2, kDrumCh);
  }
  if (s.fill != kNoFill) {
    const int from = s.fill == kLongFill ? 48 : 56;
    // The long fill writes only even rows from 48 to 54, so without this clearing a beat hit on an
    // odd row there would sound through it.
    for (int r = from; r < 64; ++r) w.Clear(r, kDrumCh);
    if (s.fill == kLongFill) {
      for (int r = 48; r < 56; r += 2) w.Put(r, kDrumCh, kSnare, kDrumRoot, -64 + 4 * (r - 48));
    }
    // The roll climbs without a jump: the long fill goes from -64 to -46 on even rows, then each
    // row here adds 5, from -40 to -5. The last four rows are also 2 semitones higher.
    for (int r = 56; r < 64; ++r) w.Put(r, kDrumCh, kSnare, kDrumRoot + (r >= 60 ? 2 : 0), -40 + 5 * (r - 56));
  }
}

int LowRoot(const Chord& c) { return 24 + c.pc; }                                 // C1..B1
// Keeps the chord roots inside one octave so that changes of chord move a short way. D stays at
// 50, while A would be 57 and drops to 45.
int ChordRoot(const Chord& c) { return 48 + c.pc > 53 ? 36 + c.pc : 48 + c.pc; }  // F#2..F3

void WriteBass(Writer& w, const PatternPlan& s) {
  for (int b = 0; b < 4; ++b) {
    const Chord& c = s.prog[static_cast<std::size_t>(b)];
    const int lo = LowRoot(c);
    const int r0 = 16 * b;
    // The first bar counts as a change, so a held note is struck at the start of the pattern.
    // After that only a new root strikes again.
    const bool changed = b == 0 || c.pc != s.prog[static_cast<std::size_t>(b - 1)].pc;
    switch (s.bass) {
      case Bass::kNone:
        break;
      case Bass::kPedal:
        // The pedal stays on D whatever the progression says, and is struck again at the third
        // bar.
        if (b == 0 || b == 2) w.Put(r0, kBassCh, kSubBass, LowRoot(Dm));
        break;
      case Bass::kSubChord:
        if (changed) w.Put(r0, kBassCh, kSubBass, lo);
        break;
      case Bass::kRoll:
        for (int i = 0; i < 4; ++i) {
          const int r = r0 + 4 * i;
          // The rest clears the bass off each beat, where the kick falls in the full beats. The
          // three rows after it play root, octave and root, with the octave loudest.
          w.Rest(r, kBassCh);
          w.Put(r + 1, kBassCh, kPluckBass, lo, -12);
          w.Put(r + 2, kBassCh, kPluckBass, lo + 12);
          w.Put(r + 3, kBassCh, kPluckBass, lo, -16);
        }
        // Replaces the root that the loop has just put on row 63 with the fifth, so it must follow
        // the loop. Over A that is 33 + 7 = 40, an E.
        if (b == 3) w.Put(r0 + 15, kBassCh, kPluckBass, lo + 7, -8);
        break;
      case Bass::kOff:
        for (int i = 0; i < 4; ++i) {
          w.Rest(r0 + 4 * i, kBassCh);
          w.Put(r0 + 4 * i + 2, kBassCh, kPluckBass, lo + 12);
        }
        break;
      case Bass::kReese:
        // Three-three-two: gated hits on the root, the last an octave up.
        for (int half = 0; half < 2; ++half) {
          const int h0 = r0 + 8 * half;
          // The low root lies below the range of kReese, which starts at pitch 36. D would be 26 -
          // 36 = -10, so the root is written an octave up, where 38 gives index 2.
          w.Put(h0, kBassCh, kReese, lo + 12);
          w.Rest(h0 + 2, kBassCh);
          w.Put(h0 + 3, kBassCh, kReese, lo + 12);
          w.Rest(h0 + 5, kBassCh);
          w.Put(h0 + 6, kBassCh, kReese, lo + 24, -8);
          w.Rest(h0 + 7, kBassCh);
        }
        break;
      case Bass::kHalf:
        w.Put(r0, kBassCh, kSubBass, lo);
        w.Put(r0 + 14, kBassCh, kPluckBass, lo + 12, -12);
        break;
    }
  }
}

void WriteChords(Writer& w, const PatternPlan& s) {
  for (int b = 0; b < 4; ++b) {
    const Chord& c = s.prog[static_cast<std::size_t>(b)];
    const int root = ChordRoot(c);
    const int r0 = 16 * b;
    // Only roots are compared, so neighbours that differ just in the minor flag would count as the
    // same chord. No progression in the table has such a pair.
    const bool changed = b == 0 || c.pc != s.prog[static_cast<std::size_t>(b - 1)].pc;
    switch (s.chords) {
      case Chords::kNone:
        break;
      case Chords::kPad:
        if (changed) w.Put(r0, kChordCh, c.minor ? kPadMinor : kPadMajor, root);
        break;
      case Chords::kPadHalf:
        // Strikes only in the first and third bars, so the chords of the second and fourth are not
        // read. It suits progressions that hold each chord for two bars, such as kFinaleA.
        if (b % 2 == 0) w.Put(r0, kChordCh, c.minor ? kPadMinor : kPadMajor, root);
        break;
      case Chords::kStabs: {
        const std::uint8_t smp = c.minor ? kStabMinor : kStabMajor;
        // These are rows within the bar. The first three bars use four off-beat hits and the
        // fourth a busier six. The hit on the bar line is 10 steps louder than the rest.
        static const int kHits[] = {0, 3, 6, 10};
        static const int kLastBar[] = {0, 3, 6, 8, 11, 14};
        if (b < 3) {
          for (int r : kHits) w.Put(r0 + r, kChordCh, smp, root, r == 0 ? 0 : -10);
        } else {
          for (int r : kLastBar) w.Put(r0 + r, kChordCh, smp, root, r == 0 ? 0 : -10);
        }
        break;
      }
      case Chords::kArp: {
        // ChordRoot is not used here: the figure starts at 48 plus the pitch class and spans an
        // octave. On Bb the top note is 70, index 34 on kPluck, which still fits.
        const int base = 48 + c.pc;
        const int tones[] = {base, base + (c.minor ? 3 : 4), base + 7, base + 12};
        static const int kSeq[] = {0, 2, 1, 3, 2, 1, 3, 2};
        for (int r = 0; r < 16; ++r) {
          // kSeq picks from the tones and runs twice per bar. D minor plays 50, 57, 53, 62, 57,
          // 53, 62, 57. The first note of each beat gets 80 + 8 = 88, the others 72.
          w.Put(r0 + r, kChordCh, kPluck, tones[kSeq[r % 8]], r % 4 == 0 ? 8 : -8);
        }
        break;
      }
      case Chords::kAtmos:
        // One note on D is left to ring for the whole pattern, whatever the progression.
        if (b == 0) w.Put(0, kChordCh, kAtmos, ChordRoot(Dm));
        break;
    }
  }
}

void WriteMelody(Writer& w, const PatternPlan& s, const std::vector<Event>& m, std::uint8_t sample, bool rests) {
  // The riser uses this same channel from row 48, so the melody has to stop before the last bar.
  const int limit = s.riser ? 48 : 64;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const Event& e = m[i];
    // Stopping here relies on events sorted by row, which is how Melody, HalfTime and Fragment
    // build them.
    if (e.row >= limit) break;
    if (e.pitch < 0) {
      // Synth leads are cut at a rest. Bell parts pass false, so their last note rings on through
      // it.
      if (rests) w.Rest(e.row, kLeadCh);
      continue;
    }
    w.Put(e.row, kLeadCh, sample, e.pitch + s.lead_transpose);
    // The echo repeats the note 3 rows later and 36 steps softer. The length test keeps it clear
    // of the next note: a 6-row note at row 0 echoes at row 3, while a 2-row note would be
    // followed by another before its echo.
    if (s.echo && e.len >= 4 && e.row + 3 < limit) {
      w.Put(e.row + 3, kLeadCh, sample, e.pitch + s.lead_transpose, -36);
    }
  }
}

void WriteLead(Writer& w, const PatternPlan& s) {
  const std::uint8_t ls = s.lead_sample;
  switch (s.lead) {
    case Lead::kNone:
      break;
    case Lead::kBells:
      WriteMelody(w, s, IntroBells(), kBell, false);
      break;
    case Lead::kMotif:
      WriteMelody(w, s, MotifA(), ls, true);
      break;
    case Lead::kAnswer:
      WriteMelody(w, s, Answer(), ls, true);
      break;
    case Lead::kFrag:
      WriteMelody(w, s, Fragment(s.prog), ls, true);
      break;
    case Lead::kThemeB:
      WriteMelody(w, s, ThemeB(), ls, true);
      break;
    case Lead::kThemeB2:
      WriteMelody(w, s, ThemeB2(), ls, true);
      break;
    case Lead::kHalfA:
      WriteMelody(w, s, HalfTime(MotifA(), 0), ls, true);
      break;
    case Lead::kHalfB:
      WriteMelody(w, s, HalfTime(MotifA(), 1), ls, true);
      break;
    case Lead::kBellMotif:
      WriteMelody(w, s, MotifA(), kBell, false);
      break;
    case Lead::kBellHalfA:
      WriteMelody(w, s, HalfTime(MotifA(), 0), kBell, false);
      break;
    case Lead::kBellHalfB:
      WriteMelody(w, s, HalfTime(MotifA(), 1), kBell, false);
      break;
    case Lead::kBellEnding:
      WriteMelody(w, s, Ending(), kBell, false);
      break;
  }
  // kRiser has no pitch offset, so 12 is the note index itself.
  if (s.riser) w.Put(48, kLeadCh, kRiser, 12);
}

Pattern Build(const PatternPlan& s) {
  // The braces zero the cells, which Empty depends on to find unused ones.
  Pattern p{};
  Writer w(p, s.fade);
  if (!s.silent) {
    WriteDrums(w, s);
    WriteBass(w, s);
    WriteChords(w, s);
    WriteLead(w, s);
  }
  // Every pattern opens with a cell on the sustaining channels, so nothing held over from the
  // previous pattern (or from wherever the show jumps in) rings on.
  for (int ch : {kBassCh, kChordCh, kLeadCh}) {
    // Silent patterns get these rests too, since this runs even when the four writers are skipped.
    if (w.Empty(0, ch)) w.Rest(0, ch);
  }
  if (s.fade > 0) {
    // The last chord (bar 3) dies away: struck again on each beat, each time 12 steps of the
    // effect parameter softer (about 4, 9 and 16 dB), then every channel rests for the last bar.
    const Chord& last = s.prog[2];
    const std::uint8_t pad = last.minor ? kPadMinor : kPadMajor;
    for (int k = 1; k <= 3; ++k) {
      // The per-bar fade applies on top. With a fade of 14 the pad goes from 88 - 28 = 60 at row
      // 32 to 48, 36 and 24.
      w.Put(32 + 4 * k, kChordCh, pad, ChordRoot(last), -12 * k);
      w.Put(32 + 4 * k, kBassCh, kSubBass, LowRoot(last), -12 * k);
    }
    for (int ch = 0; ch < fm::kChannels; ++ch) w.Rest(48, ch);
  }
  return p;
}

// The patterns, numbered as the order list uses them.
std::vector<PatternPlan> PatternPlans() {
  using D = Drums;
  using B = Bass;
  using C = Chords;
  using L = Lead;
  // A plan's place in this list is its pattern number in kOrders, so inserting or moving one means
  // renumbering the orders. Theme A parts on kLeadHigh are raised by 12 because their melodies are
  // written an octave lower than those of theme B.
  std::vector<PatternPlan> v = {
      // 0-3: intro, pad and sparse percussion over a pedal.
      {kIntro, D::kTicks, B::kPedal, C::kAtmos, L::kBells},
      {kIntro, D::kKickBars, B::kPedal, C::kPad, L::kBells},
      {kIntro, D::kBuild, B::kOff, C::kPad, L::kBellMotif},
      {kIntro, D::kFull, B::kRoll, C::kPad, L::kBellMotif, kLead, 0, kLongFill, false, false, true},
      // 4-9: first theme.
      {kThemeA, D::kFull, B::kRoll, C::kPad, L::kMotif, kLead, 0, kNoFill, true},
      {kThemeA, D::kFull, B::kRoll, C::kPad, L::kAnswer},
      {kThemeA, D::kFullVar, B::kRoll, C::kStabs, L::kMotif, kLead, 0, kNoFill, false, true},
      {kThemeA, D::kFull, B::kRoll, C::kStabs, L::kAnswer, kLead, 0, kShortFill, false, true},
      {kThemeA, D::kFull, B::kRoll, C::kPad, L::kMotif, kLeadHigh, 12, kNoFill, true},
      {kThemeA, D::kFullVar, B::kRoll, C::kPad, L::kAnswer, kLeadHigh, 12, kShortFill},
      // 10-13: development, the motif broken up and moved.
      {kDevelop, D::kBreak, B::kOff, C::kPad, L::kFrag, kLeadHigh, 0, kNoFill, true},
      {kDevelop, D::kBreak, B::kRoll, C::kArp, L::kFrag, kLeadHigh, 0, kNoFill, false, true},
      {kThemeA, D::kFull, B::kReese, C::kPad, L::kMotif, kLeadHigh, 12},
      {kThemeA, D::kFullVar, B::kRoll, C::kStabs, L::kAnswer, kLeadHigh, 12, kShortFill, false, true},
      // 14-15: breakdown.
      {kIntro, D::kNone, B::kPedal, C::kAtmos, L::kBellHalfA},
      {kThemeA, D::kHats, B::kSubChord, C::kPad, L::kBellHalfB, kLead, 0, kLongFill, false, false, true},
      // 16-17: back up.
      {kThemeA, D::kBuild, B::kRoll, C::kArp, L::kMotif, kLead, 0, kNoFill, true},
      {kThemeA, D::kFull, B::kRoll, C::kArp, L::kAnswer, kLead, 0, kShortFill, false, true},
      // 18-23: second theme, higher energy.
      {kThemeB, D::kFull, B::kReese, C::kStabs, L::kThemeB, kLeadHigh, 0, kNoFill, true},
      {kThemeB, D::kFullVar, B::kReese, C::kStabs, L::kThemeB2, kLeadHigh},
      {kThemeB, D::kBreak, B::kRoll, C::kPad, L::kThemeB, kLeadHigh, 0, kNoFill, false, true},
      {kThemeB, D::kFullVar, B::kReese, C::kStabs, L::kThemeB2, kLeadHigh, 0, kShortFill, false, true},
      {kThemeA, D::kFull, B::kRoll, C::kArp, L::kMotif, kLeadHigh, 12, kNoFill, true},
      {kThemeA, D::kFullVar, B::kReese, C::kStabs, L::kAnswer, kLeadHigh, 12, kShortFill, false, true},
      // 24-26: extensions, variations for slower machines.
      {kDevelop, D::kFullVar, B::kReese, C::kPad, L::kFrag, kLeadHigh, 0, kNoFill, true, true},
      {kDevelop, D::kBreak, B::kRoll, C::kStabs, L::kBellMotif, kLead, 0, kShortFill},
      {kThemeB, D::kFull, B::kRoll, C::kArp, L::kThemeB, kLeadHigh, 0, kShortFill, false, true},
      // 27-30: finale, the motif at half speed over long chords; its last phrase on the bells,
      // fading, resolves to D minor and dies away; then silence until the loop.
      {kFinaleA, D::kHalf, B::kHalf, C::kPadHalf, L::kHalfA, kLead, 0, kNoFill, true},
      {kFinaleB, D::kHalf, B::kHalf, C::kPadHalf, L::kHalfB, kLead, 0, kShortFill},
      {kFinaleEnd, D::kNone, B::kSubChord, C::kPad, L::kBellEnding, kLead, 0, kNoFill, false, false, false, 14},
      {kFinaleEnd, D::kNone, B::kNone, C::kNone, L::kNone, kLead, 0, kNoFill, false, false, false, 0, true},
  };
  return v;
}

// Song positions 1..56.
constexpr std::uint8_t kOrders[] = {
    0,
    1,
    2,
    3,  // 1-4    intro
    4,
    5,
    6,
    7,
    8,
    9,
    6,
    7,  // 5-12   first theme
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,  // 13-20  development, breakdown at 17-18
    18,
    19,
    20,
    21,
    18,
    19,
    22,
    23,
    20,
    21,  // 21-30  second theme
    10,
    11,
    24,
    25,
    14,
    15,
    16,
    17,
    18,
    19,  // 31-40  extensions
    20,
    21,
    26,
    22,
    23,
    19,
    21,
    13,  // 41-48
    // 49-56  finale: the band, then the bells alone (the breakdown's pattern), then the ending,
    // silent 37 s after the jump and on to the loop: the show stops the music about 42 s after
    // it, and anywhere up to 61 s still stops it in silence.
    27,
    28,
    27,
    14,
    29,
    30,
    30,
    30,
};

}  // namespace

int NoteIndex(const char* name) {
  const std::string t(name);
  if (t.size() != 3) throw std::invalid_argument("note name: " + t);
  if (t[0] < 'A' || t[0] > 'G' || (t[1] != '-' && t[1] != '#') || t[2] < '1' || t[2] > '3')
    throw std::invalid_argument("note name: " + t);
  // "D-2" gives 12 + 2 = 14 and "A#1" gives 0 + 9 + 1 = 10. Unlike in ParsePitch, the middle
  // character is required and '-' marks a natural note.
  return 12 * (t[2] - '1') + kLetterPitchClass[t[0] - 'A'] + (t[1] == '#' ? 1 : 0);
}

Song ComposeSong() {
  Song song;
  for (const PatternPlan& s : PatternPlans()) song.patterns.push_back(Build(s));
  song.orders.assign(std::begin(kOrders), std::end(kOrders));
  // The entries are single bytes, so sizeof counts positions. Adding or removing one before the
  // finale moves its start away from position 49, kOrders[48], which must stay in step with
  // kFinalePosition.
  static_assert(sizeof(kOrders) == 56);
  static_assert(sizeof(kOrders) > kFinalePosition);
  return song;
}

}  // namespace music

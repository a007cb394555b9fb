// The chip's effects processor as software effects: a reverb and a chorus fed by the two mono
// send buses, and a bass/treble equaliser on the output. Their parameters are read from the
// effects-program words (INIT1-INIT4) and the chorus registers the driver writes, so the preset
// written shapes the sound.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc::emu8000 {

// The largest block the effects process at once.
inline constexpr std::size_t kMaxBlock = 1024;

// The effects-program words as written: init[k][ch] is INITk+1 channel ch.
using InitWords = std::array<std::array<std::uint16_t, 32>, 4>;

// What a reverb program sounds like: the character the model gives it.
struct ReverbCharacter {
  float predelay_ms = 10;     // arrival of the first reflection
  float rt60_s = 1.1f;        // decay of the tail (0 for the echo programs)
  float damping = 0.3f;       // high-frequency loss in the tail's loops, 0..1
  float tap_spread = 0.75f;   // scale of the early reflection pattern
  float early_share = 0.35f;  // part of the wet energy in the early reflections
  bool echo = false;          // one echo with repeats instead of a room
  bool ping_pong = false;     // the echo alternates between the sides
};

class Reverb {
 public:
  // Return level: a voice at full send (FFh) gives as much wet energy in each channel as a
  // centred voice gives dry (pan 80h: about half amplitude per channel).
  static constexpr float kWetEnergy = 0.25f;

  Reverb();
  void Configure(const InitWords& init);
  // Adds the reverb return of n input samples (n <= kMaxBlock) to out_l/out_r.
  void Process(const float* in, float* out_l, float* out_r, std::size_t n);
  void Clear();

  const ReverbCharacter& character() const { return character_; }

 private:
  static constexpr std::size_t kLine = 16384;  // a power of two, more than the longest tap
  // The longest delay a tap may have (about 348 ms): a block never overwrites what it reads.
  static constexpr std::size_t kReach = kLine - kMaxBlock;
  static constexpr int kTaps = 6;
  struct Comb {
    std::vector<float> line;
    std::size_t pos = 0;
    float store = 0;
    float feedback = 0;
  };
  struct AllPass {
    std::vector<float> line;
    std::size_t pos = 0;
  };
  void Build(const ReverbCharacter& c, const std::array<std::uint8_t, kTaps>& tap_levels);
  void ProcessEcho(const float* in, float* out_l, float* out_r, std::size_t n);

  ReverbCharacter character_;
  std::array<std::uint8_t, kTaps> tap_levels_{};
  std::vector<float> line_;  // the send, delayed: pre-delay and early taps read from it
  std::size_t pos_ = 0;
  std::size_t predelay_ = 0;
  std::array<std::array<std::size_t, kTaps>, 2> tap_delay_{};
  std::array<float, kTaps> tap_gain_{};
  int active_taps_ = 0;
  std::array<Comb, 8> combs_;         // 0-3 left, 4-7 right
  std::array<AllPass, 4> allpasses_;  // 0-1 left, 2-3 right
  float tail_gain_ = 0;
  std::vector<float> echo_;
  std::size_t echo_pos_ = 0;
  float echo_gain_ = 0;
  bool configured_ = false;
};

class Chorus {
 public:
  Chorus();
  void Configure(const InitWords& init, std::uint32_t hwcf4, std::uint32_t hwcf5);
  void Process(const float* in, float* out_l, float* out_r, std::size_t n);
  // Moves the LFO on by n samples exactly as Process would (the only state of the effects that
  // sound does not replace).
  void Skip(std::size_t n);
  void Clear();

 private:
  // One sample's turn of the LFO's phasor, and the renormalisation after each block.
  static void Turn(float& c, float& s, float rot_c, float rot_s) {
    const float next_c = c * rot_c - s * rot_s;
    s = s * rot_c + c * rot_s;
    c = next_c;
  }
  void Renormalise(std::size_t n);
  static constexpr std::size_t kLine = 8192;  // a power of two
  std::vector<float> line_;
  std::size_t pos_ = 0;
  float feedback_ = 0;
  float gain_ = 0.5f;
  float delay_ = 794;
  float right_extra_ = 0;
  float depth_samples_ = 0;
  // LFO as a rotating phasor: cheap and drift-free enough over a show.
  float lfo_c_ = 1, lfo_s_ = 0, rot_c_ = 1, rot_s_ = 0;
  unsigned renorm_ = 0;
  float last_out_ = 0;
};

class Equalizer {
 public:
  void Configure(const InitWords& init);
  void Process(float* l, float* r, std::size_t n);
  void Clear();
  float bass_db() const { return bass_db_; }
  float treble_db() const { return treble_db_; }

 private:
  struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1[2] = {0, 0}, z2[2] = {0, 0};
  };
  Biquad low_, high_;
  float bass_db_ = 0, treble_db_ = 0;
  bool flat_ = true;
};

}  // namespace pc::emu8000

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

class Reverb {
 public:
  Reverb();
  void Configure(const InitWords& init);
  // Adds the reverb return of n input samples (n <= kMaxBlock) to out_l/out_r.
  void Process(const float* in, float* out_l, float* out_r, std::size_t n);
  void Clear();

  bool delay_mode() const { return delay_mode_; }
  float rt60_s() const { return rt60_s_; }

 private:
  struct Comb {
    std::vector<float> line;
    std::size_t pos = 0;
    float store = 0;
  };
  struct AllPass {
    std::vector<float> line;
    std::size_t pos = 0;
  };
  std::vector<float> predelay_;
  std::size_t predelay_pos_ = 0;
  std::array<Comb, 8> combs_;         // 0-3 left, 4-7 right
  std::array<AllPass, 4> allpasses_;  // 0-1 left, 2-3 right
  std::vector<float> echo_;
  std::size_t echo_pos_ = 0;
  std::array<float, 8> feedback_{};
  float damp_ = 0.3f;
  float wet_ = 0.5f;
  float rt60_s_ = 0.5f;
  bool delay_mode_ = false;
  bool ping_pong_ = false;
};

class Chorus {
 public:
  Chorus();
  void Configure(const InitWords& init, std::uint32_t hwcf4, std::uint32_t hwcf5);
  void Process(const float* in, float* out_l, float* out_r, std::size_t n);
  void Clear();

 private:
  static constexpr std::size_t kLine = 8192;  // a power of two
  std::vector<float> line_;
  std::size_t pos_ = 0;
  float feedback_ = 0;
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

// The EMU8000 interface: register access by selector, detection, bring-up, the effect presets,
// sample-memory access for the loader, note-on for the sequencer, and the final release. Every
// operation talks to the chip through the card's I/O ports only.
#pragma once

#include <array>
#include <cstdint>

// Unit state set by AweDetect: Data0 (the card's base + 400h) and the pointer port (Data0 + 802h).
extern std::uint16_t AweBasePort;
extern std::uint16_t AwePointerPort;

// On-board sample memory starts at this word address.
inline constexpr std::uint32_t SampleMemoryBase = 0x200000;

// Register selectors: bits 0-4 channel, bit 9 second word port of Data1 (Data2), bits 10-12
// register number, bits 13-14 port group (Data0, Data1, Data3). Voice numbers are ORed in.
namespace awe {
inline constexpr std::uint16_t kCpf = 0x0000;
inline constexpr std::uint16_t kPtrx = 0x0400;
inline constexpr std::uint16_t kCvcf = 0x0800;
inline constexpr std::uint16_t kVtft = 0x0C00;
inline constexpr std::uint16_t kData0Reg4 = 0x1000;
inline constexpr std::uint16_t kData0Reg5 = 0x1400;
inline constexpr std::uint16_t kPsst = 0x1800;
inline constexpr std::uint16_t kCsl = 0x1C00;
inline constexpr std::uint16_t kCcca = 0x2000;
inline constexpr std::uint16_t kGlobal = 0x2400;  // Data1 register 1; the channel names the register
inline constexpr std::uint16_t kHwcf4 = kGlobal | 9;
inline constexpr std::uint16_t kHwcf5 = kGlobal | 10;
inline constexpr std::uint16_t kHwcf6 = kGlobal | 13;
inline constexpr std::uint16_t kHwcf7 = kGlobal | 14;
inline constexpr std::uint16_t kSmalr = kGlobal | 20;
inline constexpr std::uint16_t kSmarr = kGlobal | 21;
inline constexpr std::uint16_t kSmalw = kGlobal | 22;
inline constexpr std::uint16_t kSmarw = kGlobal | 23;
inline constexpr std::uint16_t kSmld = kGlobal | 26;
inline constexpr std::uint16_t kHwcf1 = kGlobal | 29;
inline constexpr std::uint16_t kHwcf2 = kGlobal | 30;
inline constexpr std::uint16_t kHwcf3 = kGlobal | 31;
inline constexpr std::uint16_t kWc = 0x261B;
inline constexpr std::uint16_t kInit1 = 0x2800;
inline constexpr std::uint16_t kInit2 = 0x2A00;
inline constexpr std::uint16_t kInit3 = 0x2C00;
inline constexpr std::uint16_t kInit4 = 0x2E00;
inline constexpr std::uint16_t kEnvvol = 0x3000;
inline constexpr std::uint16_t kAtkhldv = 0x3200;
inline constexpr std::uint16_t kDcysusv = 0x3400;
inline constexpr std::uint16_t kLfo1val = 0x3600;
inline constexpr std::uint16_t kEnvval = 0x3800;
inline constexpr std::uint16_t kAtkhld = 0x3A00;
inline constexpr std::uint16_t kDcysus = 0x3C00;
inline constexpr std::uint16_t kLfo2val = 0x3E00;
inline constexpr std::uint16_t kIp = 0x4000;
inline constexpr std::uint16_t kIfatn = 0x4400;
inline constexpr std::uint16_t kPefe = 0x4800;
inline constexpr std::uint16_t kFmmod = 0x4C00;
inline constexpr std::uint16_t kTremfrq = 0x5000;
inline constexpr std::uint16_t kFm2frq2 = 0x5400;
inline constexpr std::uint16_t kData3Reg6 = 0x5800;
inline constexpr std::uint16_t kIdentification = 0x5C00;

// The pointer value (register number shl 5, or channel) and the data port of a selector.
constexpr std::uint16_t PointerValue(std::uint16_t selector) {
  return static_cast<std::uint16_t>((((selector >> 10) & 7) << 5) | (selector & 31));
}
std::uint16_t DataPort(std::uint16_t selector);

// The set-up tables.
extern const std::array<std::uint16_t, 4> InitSelectors;
extern const std::array<std::uint16_t, 128> InitArrayA;
extern const std::array<std::uint16_t, 128> InitArrayB;
extern const std::array<std::array<std::uint16_t, 3>, 12> BassTable;
extern const std::array<std::array<std::uint16_t, 9>, 12> TrebleTable;
extern const std::array<std::uint8_t, 28> ReverbTargets;
extern const std::array<std::array<std::uint16_t, 28>, 8> ReverbTable;
extern const std::array<std::array<std::uint32_t, 5>, 8> ChorusTable;
}  // namespace awe

void AweWrite(std::uint16_t selector, std::uint16_t value);
std::uint16_t AweRead(std::uint16_t selector);
void AweWriteDword(std::uint16_t selector, std::uint32_t value);
void AweWait(std::uint16_t count);

// Stores the ports and probes for the chip: the port, or 0 when no chip answers.
std::uint16_t AweDetect(std::uint16_t port);
// Full bring-up: the sample memory in KB, 0 on failure.
std::uint16_t AweInit();
void AweSetEqualizer(std::uint8_t bass, std::uint8_t treble);
void AweSetReverb(std::uint8_t preset);
void AweSetChorus(std::uint8_t preset);
// The show's sound: equaliser (2, 7), reverb preset 0, chorus preset 1.
void AweSetShowEffects();
void AweOpenDram(std::uint16_t mode);
void AweCloseDram();
void AweNoteOn(std::uint16_t voice, std::uint8_t attenuation, std::uint8_t pan, std::uint8_t reverb_send,
               std::uint8_t chorus_send, std::uint16_t initial_pitch, std::uint16_t pitch, std::uint32_t start_address,
               std::uint32_t loop_start, std::uint32_t loop_end);
void AweShutdown();

// Internal steps, public for the tests.
bool AweProbe();
void AweResetVoices();
void AweClearVoices();
void AweInitArrays();
void AweInitFm(std::uint8_t reverb_depth, std::uint8_t chorus_depth);
std::uint16_t AweSizeDram();

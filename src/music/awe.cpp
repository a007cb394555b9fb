// The EMU8000 interface over the runtime's port access. Each register access selects the
// register through the pointer port and moves the data with interrupts masked, because the
// pointer is chip state shared with the music interrupt.
#include "music/awe.h"

#include "rtl/rtl.h"

// Programs an EMU8000 through two I/O addresses that AweDetect sets and every register access here
// uses, so AweDetect runs before anything else. AweInit then brings the chip up in a fixed order:
// voices, the four blocks of 32 init registers, the two FM voices, and last the sizing of sample
// memory. The equalizer, reverb and chorus setters overwrite some of those init registers, so they
// belong after AweInit, and AweNoteOn plays on voices that it has left idle.
std::uint16_t AweBasePort = 0;
std::uint16_t AwePointerPort = 0;

namespace awe {

// Selector bits 14-13 pick one of four port groups 400h apart, and bit 9 picks the second word
// port of the group. With a base of 620h, selector 2200h gives group 1 and second 2, so port A22h.
std::uint16_t DataPort(std::uint16_t selector) {
  const std::uint16_t group = (selector >> 13) & 3;
  const std::uint16_t second = (selector & 0x0200) ? 2 : 0;
  return static_cast<std::uint16_t>(AweBasePort + 0x400 * group + second);
}

// The order matters: InitSelector indexes this with the top bits of a target, so entry n covers
// init values 32n to 32n + 31.
const std::array<std::uint16_t, 4> InitSelectors = {kInit1, kInit2, kInit3, kInit4};

// Entry 2k = 03FFh + 400h * k, entry 2k + 1 = 0030h + 100h * (k mod 16).
static constexpr std::array<std::uint16_t, 128> MakeInitArrayA() {
  // The largest even entry is 03FFh + 400h * 63 = FFFFh, which just fits 16 bits. For k = 17 the
  // pair is 47FFh, 0130h.
  std::array<std::uint16_t, 128> a{};
  for (int k = 0; k < 64; ++k) {
    a[2 * k] = static_cast<std::uint16_t>(0x03FF + 0x400 * k);
    a[2 * k + 1] = static_cast<std::uint16_t>(0x0030 + 0x100 * (k % 16));
  }
  return a;
}
const std::array<std::uint16_t, 128> InitArrayA = MakeInitArrayA();

// Indexed by target like InitArrayA: each block of four rows fills one init register's 32
// channels. These are the values AweInitArrays leaves in the chip. They match ReverbTable row 4
// and ChorusTable row 2, so selecting those presets restores the state after init.
const std::array<std::uint16_t, 128> InitArrayB = {
    0x0C10, 0x8470, 0x14FE, 0xB488, 0x167F, 0xA470, 0x18E7, 0x84B5,  //
    0x1B6E, 0x842A, 0x1F1D, 0x852A, 0x0DA3, 0x0F7C, 0x167E, 0x7254,  //
    0x0000, 0x842A, 0x0001, 0x852A, 0x18E6, 0x0BAA, 0x1B6D, 0x7234,  //
    0x229F, 0x8429, 0x2746, 0x8529, 0x1F1C, 0x06E7, 0x229E, 0x7224,  //
    0x0DA4, 0x8429, 0x2C29, 0x8529, 0x2745, 0x07F6, 0x2C28, 0x7254,  //
    0x383B, 0x8428, 0x320F, 0x8528, 0x320E, 0x0F02, 0x1341, 0x7264,  //
    0x3EB6, 0x8428, 0x3EB9, 0x8528, 0x383A, 0x0FA9, 0x3EB5, 0x7294,  //
    0x3EB7, 0x8474, 0x3EBA, 0x8575, 0x3EB8, 0x44C3, 0x3EBB, 0x45C3,  //
    0x0000, 0xA404, 0x0001, 0xA504, 0x141F, 0x0671, 0x14FD, 0x0287,  //
    0x3EBC, 0xE610, 0x3EC8, 0x0C7B, 0x031A, 0x07E6, 0x3EC8, 0x86F7,  //
    0x3EC0, 0x821E, 0x3EBE, 0xD208, 0x3EBD, 0x021F, 0x3ECA, 0x0386,  //
    0x3EC1, 0x0C03, 0x3EC9, 0x031E, 0x3ECA, 0x8C4C, 0x3EBF, 0x0C55,  //
    0x3EC9, 0xC208, 0x3EC4, 0xBC84, 0x3EC8, 0x0EAD, 0x3EC8, 0xD308,  //
    0x3EC2, 0x8F7E, 0x3ECB, 0x0219, 0x3ECB, 0xD26E, 0x3EC5, 0x031F,  //
    0x3EC6, 0xC308, 0x3EC3, 0x32FF, 0x3EC9, 0x0265, 0x3EC9, 0x8319,  //
    0x1342, 0xD36E, 0x3EC7, 0x33FF, 0x0000, 0x8365, 0x1420, 0x9570,
};

// Per bass level: two register words, then a term that AweSetEqualizer adds to the treble row's
// last column.
const std::array<std::array<std::uint16_t, 3>, 12> BassTable = {{
    {0xD26A, 0xD36A, 0x0000},
    {0xD25B, 0xD35B, 0x0000},
    {0xD24C, 0xD34C, 0x0000},
    {0xD23D, 0xD33D, 0x0000},
    {0xD21F, 0xD31F, 0x0000},
    {0xC208, 0xC308, 0x0001},
    {0xC219, 0xC319, 0x0001},
    {0xC22A, 0xC32A, 0x0001},
    {0xC24C, 0xC34C, 0x0001},
    {0xC26E, 0xC36E, 0x0001},
    {0xC248, 0xC348, 0x0002},
    {0xC26A, 0xC36A, 0x0002},
}};

// Per treble level: eight register words in the order AweSetEqualizer writes them, then the term
// added to the bass row's last column.
const std::array<std::array<std::uint16_t, 9>, 12> TrebleTable = {{
    {0x821E, 0xC26A, 0x031E, 0xC36A, 0x021E, 0xD208, 0x831E, 0xD308, 0x0001},
    {0x821E, 0xC25B, 0x031E, 0xC35B, 0x021E, 0xD208, 0x831E, 0xD308, 0x0001},
    {0x821E, 0xC24C, 0x031E, 0xC34C, 0x021E, 0xD208, 0x831E, 0xD308, 0x0001},
    {0x821E, 0xC23D, 0x031E, 0xC33D, 0x021E, 0xD208, 0x831E, 0xD308, 0x0001},
    {0x821E, 0xC21F, 0x031E, 0xC31F, 0x021E, 0xD208, 0x831E, 0xD308, 0x0001},
    {0x821E, 0xD208, 0x031E, 0xD308, 0x021E, 0xD208, 0x831E, 0xD308, 0x0002},
    {0x821E, 0xD208, 0x031E, 0xD308, 0x021D, 0xD219, 0x831D, 0xD319, 0x0002},
    {0x821E, 0xD208, 0x031E, 0xD308, 0x021C, 0xD22A, 0x831C, 0xD32A, 0x0002},
    {0x821E, 0xD208, 0x031E, 0xD308, 0x021A, 0xD24C, 0x831A, 0xD34C, 0x0002},
    {0x821E, 0xD208, 0x031E, 0xD308, 0x0219, 0xD26E, 0x8319, 0xD36E, 0x0002},
    {0x821D, 0xD219, 0x031D, 0xD319, 0x0219, 0xD26E, 0x8319, 0xD36E, 0x0002},
    {0x821C, 0xD22A, 0x031C, 0xD32A, 0x0219, 0xD26E, 0x8319, 0xD36E, 0x0002},
}};

// Top three bits: index into InitSelectors; low five bits: channel.
const std::array<std::uint8_t, 28> ReverbTargets = {
    0x03, 0x05, 0x7F, 0x07, 0x34, 0x36, 0x0F, 0x17, 0x1F, 0x27, 0x2F, 0x37, 0x3D, 0x3F,
    0x41, 0x43, 0x09, 0x0B, 0x11, 0x13, 0x19, 0x1B, 0x21, 0x23, 0x29, 0x2B, 0x31, 0x33,
};

// One row per preset; column k goes to the register named by ReverbTargets[k], so the two tables
// must keep the same order and length.
const std::array<std::array<std::uint16_t, 28>, 8> ReverbTable = {{
    {0xB488, 0xA450, 0x9550, 0x84B5, 0x383A, 0x3EB5, 0x72F4, 0x72A4, 0x7254, 0x7204, 0x7204, 0x7204, 0x4416, 0x4516,
     0xA490, 0xA590, 0x842A, 0x852A, 0x842A, 0x852A, 0x8429, 0x8529, 0x8429, 0x8529, 0x8428, 0x8528, 0x8428, 0x8528},
    {0xB488, 0xA458, 0x9558, 0x84B5, 0x383A, 0x3EB5, 0x7284, 0x7254, 0x7224, 0x7224, 0x7254, 0x7284, 0x4448, 0x4548,
     0xA440, 0xA540, 0x842A, 0x852A, 0x842A, 0x852A, 0x8429, 0x8529, 0x8429, 0x8529, 0x8428, 0x8528, 0x8428, 0x8528},
    {0xB488, 0xA460, 0x9560, 0x84B5, 0x383A, 0x3EB5, 0x7284, 0x7254, 0x7224, 0x7224, 0x7254, 0x7284, 0x4416, 0x4516,
     0xA490, 0xA590, 0x842C, 0x852C, 0x842C, 0x852C, 0x842B, 0x852B, 0x842B, 0x852B, 0x842A, 0x852A, 0x842A, 0x852A},
    {0xB488, 0xA470, 0x9570, 0x84B5, 0x383A, 0x3EB5, 0x7284, 0x7254, 0x7224, 0x7224, 0x7254, 0x7284, 0x4448, 0x4548,
     0xA440, 0xA540, 0x842B, 0x852B, 0x842B, 0x852B, 0x842A, 0x852A, 0x842A, 0x852A, 0x8429, 0x8529, 0x8429, 0x8529},
    {0xB488, 0xA470, 0x9570, 0x84B5, 0x383A, 0x3EB5, 0x7254, 0x7234, 0x7224, 0x7254, 0x7264, 0x7294, 0x44C3, 0x45C3,
     0xA404, 0xA504, 0x842A, 0x852A, 0x842A, 0x852A, 0x8429, 0x8529, 0x8429, 0x8529, 0x8428, 0x8528, 0x8428, 0x8528},
    {0xB4FF, 0xA470, 0x9570, 0x84B5, 0x383A, 0x3EB5, 0x7234, 0x7234, 0x7234, 0x7234, 0x7234, 0x7234, 0x4448, 0x4548,
     0xA440, 0xA540, 0x842A, 0x852A, 0x842A, 0x852A, 0x8429, 0x8529, 0x8429, 0x8529, 0x8428, 0x8528, 0x8428, 0x8528},
    {0xB4FF, 0xA470, 0x9500, 0x84B5, 0x333A, 0x39B5, 0x7204, 0x7204, 0x7204, 0x7204, 0x7204, 0x72F4, 0x4400, 0x4500,
     0xA4FF, 0xA5FF, 0x8420, 0x8520, 0x8420, 0x8520, 0x8420, 0x8520, 0x8420, 0x8520, 0x8420, 0x8520, 0x8420, 0x8520},
    {0xB4FF, 0xA490, 0x9590, 0x8474, 0x333A, 0x39B5, 0x7204, 0x7204, 0x7204, 0x7204, 0x7204, 0x72F4, 0x4400, 0x4500,
     0xA4FF, 0xA5FF, 0x8420, 0x8520, 0x8420, 0x8520, 0x8420, 0x8520, 0x8420, 0x8520, 0x8420, 0x8520, 0x8420, 0x8520},
}};

// Feedback, delay offset, LFO depth (low words used), delay, LFO frequency.
const std::array<std::array<std::uint32_t, 5>, 8> ChorusTable = {{
    {0x0000E600, 0x000003F6, 0x0000BC2C, 0x00000000, 0x0000006D},
    {0x0000E608, 0x0000031A, 0x0000BC6E, 0x00000000, 0x0000017C},
    {0x0000E610, 0x0000031A, 0x0000BC84, 0x00000000, 0x00000083},
    {0x0000E620, 0x00000269, 0x0000BC6E, 0x00000000, 0x0000017C},
    {0x0000E680, 0x000004D3, 0x0000BCA6, 0x00000000, 0x0000005B},
    {0x0000E6E0, 0x0000044E, 0x0000BC37, 0x00000000, 0x00000026},
    {0x0000E600, 0x00000B06, 0x0000BC00, 0x0006E000, 0x00000083},
    {0x0000E6C0, 0x00000B06, 0x0000BC00, 0x0006E000, 0x00000083},
}};

}  // namespace awe

using namespace awe;

namespace {

// Upper bounds for the two hardware waits, which have none on the real card: a chip that stops
// answering ends the wait instead of hanging the program. Far above what a working chip needs.
constexpr long kMaxWaitReads = 4'000'000;
// Smaller than kMaxWaitReads because these reads run with interrupts masked; the two loops in
// AweInitFm may each use the full count.
constexpr int kMaxSyncReads = 65536;

// The target must be below 80h, as InitSelectors has four entries. Target 34h gives index 1 and
// channel 14h, so kInit2 | 14h.
std::uint16_t InitSelector(std::uint8_t target) {
  return static_cast<std::uint16_t>(InitSelectors[target >> 5] | (target & 31));
}

// Writes all 128 init registers, so each pass replaces the one before. The shifted form keeps only
// bit 0 of a value, moved to bit 15: 84B5h becomes 8000h and 0C10h becomes 0.
void InitPass(const std::array<std::uint16_t, 128>& values, bool shifted) {
  for (int i = 0; i < 128; ++i) {
    const std::uint16_t v = shifted ? static_cast<std::uint16_t>((values[i] << 15) & 0xFFFF) : values[i];
    AweWrite(InitSelector(static_cast<std::uint8_t>(i)), v);
  }
}

}  // namespace

// The masked section does not nest: it ends in Sti without saving the earlier interrupt state.
// Code that needs interrupts to stay masked across several accesses must drive the ports itself,
// as AweInitFm does.
void AweWrite(std::uint16_t selector, std::uint16_t value) {
  rtl::Cli();
  rtl::OutPortW(AwePointerPort, PointerValue(selector));
  rtl::OutPortW(DataPort(selector), value);
  rtl::Sti();
}

std::uint16_t AweRead(std::uint16_t selector) {
  rtl::Cli();
  rtl::OutPortW(AwePointerPort, PointerValue(selector));
  const std::uint16_t v = rtl::InPortW(DataPort(selector));
  rtl::Sti();
  return v;
}

// The low word goes to the selector's data port and the high word to the port 2 above it, both
// under one pointer selection. 12345678h is sent as 5678h, then 1234h.
void AweWriteDword(std::uint16_t selector, std::uint32_t value) {
  rtl::Cli();
  rtl::OutPortW(AwePointerPort, PointerValue(selector));
  const std::uint16_t port = DataPort(selector);
  rtl::OutPortW(port, static_cast<std::uint16_t>(value & 0xFFFF));
  rtl::OutPortW(static_cast<std::uint16_t>(port + 2), static_cast<std::uint16_t>(value >> 16));
  rtl::Sti();
}

// Waits until the chip's counter has advanced by `count`. The difference is taken in 16 bits, so a
// wrap does no harm: from FFF0h to 0010h counts as 20h. When the read limit runs out it returns
// just the same, and the caller is not told.
void AweWait(std::uint16_t count) {
  const std::uint16_t start = AweRead(kWc);
  for (long reads = 0; reads < kMaxWaitReads; ++reads) {
    const std::uint16_t now = AweRead(kWc);
    if (static_cast<std::uint16_t>(now - start) >= count) return;
  }
}

bool AweProbe() {
  // 1: the pointer port keeps the byte written to it.
  rtl::InPort(AwePointerPort);
  const std::uint8_t b = rtl::InPort(AwePointerPort);
  // Writing the complement means a port that merely repeats a fixed value fails: an empty bus
  // reading FFh is sent 00h and still reads FFh.
  const std::uint8_t nb = static_cast<std::uint8_t>(~b);
  rtl::OutPort(AwePointerPort, nb);
  if (rtl::InPort(AwePointerPort) != nb) return false;
  // 2: its high byte is a chip test register that changes by itself.
  const std::uint16_t w0 = rtl::InPortW(AwePointerPort);
  bool changed = false;
  for (int i = 0; i < 128 && !changed; ++i) changed = rtl::InPortW(AwePointerPort) != w0;
  if (!changed) return false;
  // 3: identification.
  if ((AweRead(kIdentification) & 0x008E) != 0x000C) return false;
  // 4: HWCF2 bits 2-1 read back what was written to bits 6-5.
  const std::uint16_t e = AweRead(kHwcf2);
  const std::uint16_t f = AweRead(kHwcf3);
  // The complement of what bits 2-1 hold now, so a register that ignores the write cannot pass. If
  // they read 2, g is 4 and 40h goes into bits 6-5.
  const std::uint16_t g = static_cast<std::uint16_t>(~e & 0x0006);
  const std::uint16_t h = static_cast<std::uint16_t>(~f & 0x001F);
  AweWrite(kHwcf2, static_cast<std::uint16_t>((g << 4) | h));
  if ((AweRead(kHwcf2) & 0x0006) != g) return false;
  // Puts the bits read at the start back into bits 6-5: with g = 4 this writes 20h, the 2 that was
  // there before. The low five bits stay at h.
  AweWrite(kHwcf2, static_cast<std::uint16_t>((((~g) << 4) & 0x0060) | h));
  return true;
}

// Returns the port when a chip answers there, else 0. Both port variables keep the tried address
// even after a failure, so a caller trying several ports must not use the chip until one call
// succeeds.
std::uint16_t AweDetect(std::uint16_t port) {
  AweBasePort = port;
  AwePointerPort = static_cast<std::uint16_t>(port + 0x802);
  return AweProbe() ? port : 0;
}

// For each voice kDcysusv is written before the other envelope, pitch and LFO registers; AweNoteOn
// does the reverse and writes it last. AweClearVoices later replaces the value set here.
void AweResetVoices() {
  for (std::uint16_t v = 0; v < 32; ++v) {
    AweWrite(kDcysusv | v, 0x0080);
    AweWrite(kAtkhld | v, 0);
    AweWrite(kDcysus | v, 0);
    AweWrite(kIp | v, 0xD000);
    AweWrite(kIfatn | v, 0xFF00);
    AweWrite(kPefe | v, 0);
    AweWrite(kFmmod | v, 0);
    AweWrite(kTremfrq | v, 0x0018);
    AweWrite(kFm2frq2 | v, 0x0018);
    AweWrite(kData3Reg6 | v, 0);
    AweWrite(kLfo2val | v, 0);
    AweWrite(kLfo1val | v, 0);
    AweWrite(kAtkhldv | v, 0);
    AweWrite(kEnvvol | v, 0);
    AweWrite(kEnvval | v, 0);
  }
}

// Second half of the voice reset: the four sample memory address registers once, then the sound
// registers of all 32 voices, ending with the two decay registers.
void AweClearVoices() {
  AweWriteDword(kSmalr, 0x80000000);
  AweWriteDword(kSmarr, 0x80000000);
  AweWriteDword(kSmalw, 0x80000000);
  AweWriteDword(kSmarw, 0x80000000);
  for (std::uint16_t v = 0; v < 32; ++v) {
    AweWriteDword(kPtrx | v, 0);
    AweWriteDword(kVtft | v, 0x0000FFFF);
    AweWriteDword(kCvcf | v, 0x0000FFFF);
    AweWriteDword(kPsst | v, 0);
    AweWriteDword(kCsl | v, 0);
    AweWriteDword(kCpf | v, 0);
    AweWriteDword(kCcca | v, 0);
    AweWriteDword(kData0Reg5 | v, 0);
    AweWriteDword(kData0Reg4 | v, 0);
    AweWrite(kDcysus | v, 0x807F);
    AweWrite(kDcysusv | v, 0x807F);
  }
}

// The order is the point: array A, a pause, A and B in shifted form, the HWCF registers, and only
// then B as it stands. Every pass covers the same 128 registers, so B has to come last for its
// values to remain.
void AweInitArrays() {
  InitPass(InitArrayA, false);
  AweWait(1024);
  for (std::uint16_t c = 0; c < 20; ++c) AweWriteDword(kGlobal | c, 0);
  InitPass(InitArrayA, true);
  InitPass(InitArrayB, true);
  AweWriteDword(kHwcf4, 0);
  AweWriteDword(kHwcf5, 0x00000083);
  AweWriteDword(kHwcf6, 0x00008000);
  AweWriteDword(kHwcf7, 0);
  InitPass(InitArrayB, false);
}

// Sets up voices 30 and 31 as a pair, with pan bytes 00h and FFh in PTRX and both effect depths as
// sends. Depths 66h and 33h give PTRX 00006600h and 000066FFh, and CSL 33FFFFE8h for voice 30.
void AweInitFm(std::uint8_t reverb_depth, std::uint8_t chorus_depth) {
  const std::uint32_t r = reverb_depth;
  const std::uint32_t c = chorus_depth;
  AweWrite(kDcysusv | 30, 0x0080);
  AweWriteDword(kPsst | 30, 0xFFFFFFE0);
  AweWriteDword(kCsl | 30, (c << 24) | 0x00FFFFE8);
  AweWriteDword(kPtrx | 30, r << 8);
  AweWriteDword(kCpf | 30, 0);
  AweWriteDword(kCcca | 30, 0x00FFFFE3);
  AweWrite(kDcysusv | 31, 0x0080);
  AweWriteDword(kPsst | 31, 0x00FFFFF0);
  AweWriteDword(kCsl | 31, (c << 24) | 0x00FFFFF8);
  AweWriteDword(kPtrx | 31, (r << 8) | 0xFF);
  AweWriteDword(kCpf | 31, 0x00008000);
  AweWriteDword(kCcca | 31, 0x00FFFFF3);
  // PTRX of voice 30: low word now, high word after a tick of the pointer port's test bit.
  rtl::Cli();
  // Written by hand because AweWriteDword would send both halves back to back, while here the high
  // word must wait. Interrupts stay masked to the end so that nothing moves the pointer in
  // between.
  rtl::OutPortW(AwePointerPort, 0x003E);
  rtl::OutPortW(AweBasePort, 0x0000);
  // Waits for the bit to be set and then, in the next loop, to clear, so the high word follows a
  // falling edge whatever the bit's state on entry. If it never moves, both loops run out and the
  // writes go ahead.
  for (int i = 0; i < kMaxSyncReads && (rtl::InPortW(AwePointerPort) & 0x1000) == 0; ++i) {
  }
  for (int i = 0; i < kMaxSyncReads && (rtl::InPortW(AwePointerPort) & 0x1000) != 0; ++i) {
  }
  rtl::OutPortW(static_cast<std::uint16_t>(AweBasePort + 2), 0x4828);
  rtl::OutPortW(AwePointerPort, 0x003C);
  rtl::OutPortW(static_cast<std::uint16_t>(AweBasePort + 0x400), 0x0000);
  rtl::Sti();
  AweWriteDword(kVtft | 30, 0x8000FFFF);
  AweWriteDword(kVtft | 31, 0x8000FFFF);
}

// Takes voices 0 to 29 for sample memory transfer and leaves the FM pair alone. `mode` is a mask
// on the voice number: 0 gives every voice 06000000h, while 1 gives the odd voices 04000000h and
// the even ones 06000000h. AweCloseDram must follow to release the voices.
void AweOpenDram(std::uint16_t mode) {
  for (std::uint16_t v = 0; v < 30; ++v) AweWrite(kDcysusv | v, 0x0080);
  for (std::uint16_t v = 0; v < 30; ++v) {
    AweWriteDword(kVtft | v, 0);
    AweWriteDword(kCvcf | v, 0);
    AweWriteDword(kPsst | v, 0);
    AweWriteDword(kCsl | v, 0);
    AweWriteDword(kPtrx | v, 0x40000000);
    AweWriteDword(kCpf | v, 0x40000000);
    AweWriteDword(kCcca | v, (mode & v) != 0 ? 0x04000000 : 0x06000000);
  }
}

void AweCloseDram() {
  for (std::uint16_t v = 0; v < 30; ++v) {
    AweWriteDword(kCcca | v, 0);
    AweWrite(kDcysusv | v, 0x807F);
  }
}

// Returns the size in KB, 0 when the test words do not read back. Two words are put at the base,
// then FFFFh is written at ever higher addresses; once an address wraps round to the base, the
// test words are lost and the loop ends. With 512 KB the write at size 512 does this, and 512 is
// returned. It overwrites sample memory, so it must run before samples are loaded.
std::uint16_t AweSizeDram() {
  AweOpenDram(1);
  AweWriteDword(kSmalw, SampleMemoryBase);
  AweWrite(kSmld, 0xE5A7);
  AweWrite(kSmld, 0x1A58);
  std::uint16_t size = 0;
  while (size < 0x7000) {
    // Lets the previous write reach memory before the base is read again.
    AweWait(2);
    AweWriteDword(kSmalr, SampleMemoryBase);
    AweRead(kSmld);  // the prefetched word, stale
    if (AweRead(kSmld) != 0xE5A7) break;
    if (AweRead(kSmld) != 0x1A58) break;
    size = static_cast<std::uint16_t>(size + 32);
    // Addresses count 16-bit words, so 512 of them make 1 KB and each step of 32 is 16384 words.
    // The product needs 32 bits: at 7000h it is E00000h.
    AweWriteDword(kSmalw, SampleMemoryBase + std::uint32_t{size} * 512);
    AweWrite(kSmld, 0xFFFF);
  }
  AweCloseDram();
  return size;
}

// Returns the sample memory size in KB. A result of 0 means a failed check or no memory found, and
// the caller cannot tell which. It resets all voices and effects.
std::uint16_t AweInit() {
  if ((AweRead(kIdentification) & 0x000E) != 0x000C) return 0;
  AweWrite(kHwcf1, 0x0059);
  AweWrite(kHwcf2, 0x0020);
  AweWrite(kHwcf3, 0x0000);
  AweResetVoices();
  AweClearVoices();
  AweInitArrays();
  AweInitFm(0x66, 0x33);
  const std::uint16_t size = AweSizeDram();
  // Written only after voices, init registers and memory sizing are done; HWCF3 was held at 0
  // until here.
  AweWrite(kHwcf3, 0x0006);
  if ((AweRead(kHwcf2) & 0x0040) == 0) return 0;
  return size;
}

// Levels run from 0 to 11; higher ones wrap rather than clamp, so 12 acts as 0.
void AweSetEqualizer(std::uint8_t bass, std::uint8_t treble) {
  const auto& b = BassTable[bass % BassTable.size()];
  const auto& t = TrebleTable[treble % TrebleTable.size()];
  AweWrite(kInit4 | 0x01, b[0]);
  AweWrite(kInit4 | 0x11, b[1]);
  AweWrite(kInit3 | 0x11, t[0]);
  AweWrite(kInit3 | 0x13, t[1]);
  AweWrite(kInit3 | 0x1B, t[2]);
  AweWrite(kInit4 | 0x07, t[3]);
  AweWrite(kInit4 | 0x0B, t[4]);
  AweWrite(kInit4 | 0x0D, t[5]);
  AweWrite(kInit4 | 0x17, t[6]);
  AweWrite(kInit4 | 0x19, t[7]);
  // Two registers depend on both settings, which is why bass and treble are always set together.
  // Bass 2 and treble 7 give w = 0 + 2, so 0265h and 8365h, the same as InitArrayB holds there.
  const std::uint16_t w = static_cast<std::uint16_t>(t[8] + b[2]);
  AweWrite(kInit4 | 0x15, static_cast<std::uint16_t>(w + 0x0263));
  AweWrite(kInit4 | 0x1D, static_cast<std::uint16_t>(w + 0x8363));
}

// Presets wrap at 8, so 9 selects row 1. Column 4 goes to target 34h, which is kInit2 | 14h.
void AweSetReverb(std::uint8_t preset) {
  const auto& row = ReverbTable[preset % ReverbTable.size()];
  for (std::size_t k = 0; k < ReverbTargets.size(); ++k) {
    AweWrite(InitSelector(ReverbTargets[k]), row[k]);
  }
}

// Presets wrap at 8. The first three columns go to 16-bit init registers, the last two to 32-bit
// HWCF registers; HWCF6 and HWCF7 get the same values as in AweInitArrays.
void AweSetChorus(std::uint8_t preset) {
  const auto& r = ChorusTable[preset % ChorusTable.size()];
  AweWrite(kInit3 | 0x09, static_cast<std::uint16_t>(r[0] & 0xFFFF));
  AweWrite(kInit3 | 0x0C, static_cast<std::uint16_t>(r[1] & 0xFFFF));
  AweWrite(kInit4 | 0x03, static_cast<std::uint16_t>(r[2] & 0xFFFF));
  AweWriteDword(kHwcf4, r[3]);
  AweWriteDword(kHwcf5, r[4]);
  AweWriteDword(kHwcf6, 0x00008000);
  AweWriteDword(kHwcf7, 0);
}

// Call it after AweInit, whose init passes overwrite the same registers.
void AweSetShowEffects() {
  AweSetEqualizer(2, 7);
  AweSetReverb(0);
  AweSetChorus(1);
}

// Starts a note: volume target first, so the voice is quiet while its registers change, then
// envelopes, pitch and addresses, then the filter and volume targets, and kDcysusv last to set it
// going. Voice numbers wrap at 32, and 30 or 31 would overwrite what AweInitFm set up.
void AweNoteOn(std::uint16_t voice, std::uint8_t attenuation, std::uint8_t pan, std::uint8_t reverb_send,
               std::uint8_t chorus_send, std::uint16_t initial_pitch, std::uint16_t pitch, std::uint32_t start_address,
               std::uint32_t loop_start, std::uint32_t loop_end) {
  const std::uint16_t v = voice & 31;
  AweWriteDword(kVtft | v, 0x0000FFFF);
  AweWrite(kAtkhldv | v, 0x7F7E);
  AweWrite(kLfo1val | v, 0x8000);
  AweWrite(kAtkhld | v, 0x7F7F);
  AweWrite(kDcysus | v, 0x807F);
  AweWrite(kLfo2val | v, 0x8000);
  AweWrite(kIp | v, initial_pitch);
  AweWrite(kIfatn | v, static_cast<std::uint16_t>(0xFF00 | attenuation));
  AweWrite(kPefe | v, 0);
  AweWrite(kFmmod | v, 0);
  AweWrite(kTremfrq | v, 0);
  AweWrite(kFm2frq2 | v, 0);
  AweWrite(kEnvval | v, 0x8000);
  AweWrite(kEnvvol | v, 0x8000);
  AweWriteDword(kCvcf | v, 0x0000FFFF);
  AweWriteDword(kPtrx | v, (std::uint32_t{pitch} << 16) | (std::uint32_t{reverb_send} << 8) | pan);
  // The top byte holds the opposite pan and the low 24 bits the address, so an address of more
  // than 24 bits would spill into the pan. Pan 40h with loop start 200123h gives BF200123h. CSL is
  // packed likewise with the chorus send.
  AweWriteDword(kPsst | v, (((std::uint32_t{255u - pan} << 8) | (loop_start >> 16)) << 16) | (loop_start & 0xFFFF));
  AweWriteDword(kCsl | v, (((std::uint32_t{chorus_send} << 8) | (loop_end >> 16)) << 16) | (loop_end & 0xFFFF));
  AweWriteDword(kCcca | v, start_address);
  AweWriteDword(kData0Reg5 | v, 0);
  AweWriteDword(kData0Reg4 | v, 0);
  AweWriteDword(kVtft | v, 0x0000FF00);
  AweWriteDword(kCvcf | v, 0x0000FF00);
  AweWriteDword(kCpf | v, std::uint32_t{pitch} << 16);
  AweWrite(kDcysusv | v, 0x7F01);
}

void AweShutdown() {
  // The counter is signed so that the loop can end below 0. Voices are released one at a time,
  // with a wait of 205 counts after each.
  for (int v = 30; v >= 0; --v) {
    AweWrite(static_cast<std::uint16_t>(kDcysusv | v), 0x807F);
    AweWait(205);
    AweInitFm(0x66, 0x33);
  }
}

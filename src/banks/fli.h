// The FLI animation player. FliLoad copies a whole animation from the data stream into one XMS
// block; each frame step then moves one frame record into Screen3's block (the staging buffer)
// and decodes it straight onto the frame buffer and the DAC. The player does not pace itself:
// scenes call for frames and watch FliFrame. Only one animation is loaded at a time.
#pragma once

#include <cstdint>

// XMS handle of the block holding the loaded file, byte for byte from offset 0.
extern std::uint16_t FliHandle;
// Offset in that block of the next frame record.
extern std::uint32_t FliOffset;
// Number of the frame last decoded (0 after loading).
extern std::uint32_t FliFrame;
// N from the file header (the closing record N + 1 not counted).
extern std::uint32_t FliFrameCount;

// Consumes `size` bytes of the data stream into a new XMS block (64000-byte reads and one of the
// remainder), checks the header and resets the player. A wrong magic prints "Invalid FLI File"
// and ends the program with exit code 0.
void FliLoad(std::uint32_t size);
// Decodes the next frame record; after frame N the next call shows frame 1 again.
void FliNextFrame();
// The same, but line-delta chunks leave frame-buffer pixels of 220-255 alone, and the closing
// record is shown on the first round: FliFrame runs 1..N+1, then 2..N+1 on every later round.
void FliNextFrameMasked();
// XmsFree(FliHandle).
void FliFree();

void ResetFliState();

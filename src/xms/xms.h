// The XMS driver interface (int 2Fh detection, far calls to the driver entry) and the four image
// banks of prepared 64000-byte screens. Driver results are not checked: the start-up checks of
// free memory and block size are the guard.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kSlotBytes = 64000;  // one screen in a bank

// True if a driver answers int 2Fh AX=4300h; keeps its entry point.
bool XmsDetect();
std::uint16_t XmsFreeKb();     // total free extended memory
std::uint16_t XmsLargestKb();  // largest free block
std::uint16_t XmsAlloc(std::uint16_t kb);
// Handle 0 is conventional memory, its offset a packed segment:offset (segment * 65536 for a
// screen's first pixel). length must be even.
void XmsMove(std::uint16_t length, std::uint16_t source_handle, std::uint32_t source_offset, std::uint16_t dest_handle,
             std::uint32_t dest_offset);
void XmsFree(std::uint16_t handle);

// The image banks: slot k at offset k * 64000.
extern std::uint16_t Bank1;  // 640 KB: pictures 1-10
extern std::uint16_t Bank2;  // 640 KB: pictures 11-20
extern std::uint16_t Bank3;  // 512 KB: pictures 21-28 recoloured through the mask
extern std::uint16_t Bank4;  // 640 KB: pictures 29-38 as captioned two-tone noise

// Copies bank slot `slot` to a screen (segment) and back, one move of 64000 bytes each.
void BankToScreen(std::uint16_t bank, int slot, std::uint16_t screen);
void ScreenToBank(std::uint16_t screen, std::uint16_t bank, int slot);

// Allocates and fills the four banks from pictures 1-38 of the data file. `progress` runs after
// each picture (the loading screen's bar).
void FillBanks(void (*progress)());
// Frees Bank1-Bank4 in order.
void FreeBanks();

void ResetXmsState();

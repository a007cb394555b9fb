// The four image banks of prepared 64000-byte screens, each one XMS block: slot k at offset
// k * 64000.
#pragma once

#include <cstdint>

#include "core/screens.h"

inline constexpr std::uint32_t kSlotBytes = kScreenBytes;  // one screen in a bank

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

void ResetBankState();

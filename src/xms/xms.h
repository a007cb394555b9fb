// The XMS driver interface: int 2Fh detection and far calls to the driver entry. Driver results
// are not checked: the start-up checks of free memory and block size are the guard.
#pragma once

#include <cstdint>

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

void ResetXmsState();

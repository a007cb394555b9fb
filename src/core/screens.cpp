/*
 * Defines the segment variables that drawing, data reads and FLI staging share.
 */
#include "core/screens.h"

std::uint16_t Screen1 = 0;
std::uint16_t Screen2 = 0;
std::uint16_t Screen3 = 0;

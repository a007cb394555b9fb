// The module sequencer: the music interrupt that plays a row of the converted module every
// Speed ticks on voices 1-4, and the start and stop of the music timer.
#pragma once

#include <cstdint>

// Song position, moved by the sequencer at every row and by SequencerJumpTo.
extern std::uint8_t RowTick;       // ticks since the last row
extern std::uint16_t SongRow;      // row 1..64 to play next
extern std::uint16_t SongPos;      // position 1..128 in OrderList
extern std::uint16_t SongPattern;  // OrderList[SongPos]

// Fixed note-on settings.
inline constexpr std::uint8_t kNotePan = 0x80;
inline constexpr std::uint8_t kNoteReverbSend = 0x40;
inline constexpr std::uint8_t kNoteChorusSend = 0x0A;
inline constexpr std::uint16_t kNotePitch = 0x1000;

// Starts the 50 Hz timer with MusicTick hooked on int 1Ch; the first row sounds on the sixth tick.
void StartMusicTimer();
// Unhooks the timer, releases the chip's voices and frees PatternBuffer.
void StopMusic();
// The int 1Ch handler: the music step, then the counting tail of the show's clock.
void MusicTick();
// The music step alone: count a tick, and every Speed ticks play a row.
void MusicStep();

// Restarts the song at position n (1..128) of OrderList, from its first row; heard at the next
// row. The sequencer reads the position from the timer interrupt: call it with interrupts off.
void SequencerJumpTo(int n);

void ResetSequencerState();

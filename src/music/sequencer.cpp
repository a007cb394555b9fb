// The module sequencer. Only notes are honoured: sample and pitch from the cell, the attenuation
// the loader derived from the effect parameter, and fixed pan and sends. Effect commands, the
// samples' volume and finetune are not interpreted; the song loops through the order list.
#include "music/sequencer.h"

#include <algorithm>

#include "core/timer.h"
#include "music/awe.h"
#include "music/module.h"
#include "music/music.h"
#include "rtl/rtl.h"

std::uint8_t RowTick = 0;
std::uint16_t SongRow = 1;
std::uint16_t SongPos = 1;
std::uint16_t SongPattern = 0;

void MusicStep() {
  RowTick = static_cast<std::uint8_t>(RowTick + 1);
  if (RowTick != Speed) return;
  RowTick = 0;
  rtl::NoteMark("MusicRow", SongRow);
  for (std::uint16_t c = 1; c <= 4; ++c) {
    const NoteRecord n = PatternNote(SongPattern, SongRow, c);
    if (n.Pitch == NoNote) continue;
    // Sample 0 and numbers above 31 have no record: such notes are skipped.
    if (n.Sample == 0 || n.Sample > 31) continue;
    const SampleRecord& s = SampleTable[n.Sample];
    const std::uint32_t base = SampleMemoryBase + s.StartOffset;
    const auto loop_start = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.LoopStart));
    AweNoteOn(c, static_cast<std::uint8_t>(n.Attenuation & 0xFF), kNotePan, kNoteReverbSend, kNoteChorusSend, n.Pitch,
              kNotePitch, base, base + loop_start - 4, base + loop_start + std::uint32_t{s.LoopLength} - 4);
  }
  SongRow = static_cast<std::uint16_t>(SongRow + 1);
  if (SongRow == 65) {
    SongRow = 1;
    SongPos = static_cast<std::uint16_t>(SongPos + 1);
    if (SongPos > SongLength) SongPos = 1;
    SongPattern = OrderList[SongPos];
  }
}

void MusicTick() {
  rtl::Cli();
  MusicStep();
  CountingTail();
}

void StartMusicTimer() {
  SongPos = 1;
  SongPattern = OrderList[1];
  SongRow = 1;
  ProgramTimer(Tempo);
  RowTick = 0;
  TickCount = 0;
  rtl::SetIntVec(0x1C, rtl::ProcAddress(MusicTick));
  rtl::NoteMark("MusicTimer", Tempo);
}

void SequencerJumpTo(int n) {
  SongRow = 1;
  SongPos = static_cast<std::uint16_t>(std::clamp(n, 1, static_cast<int>(OrderList.size()) - 1));
  SongPattern = OrderList[SongPos];
}

void StopMusic() {
  rtl::SetIntVec(0x1C, SavedTimerVector);
  AweShutdown();
  if (PatternBuffer != 0) {
    rtl::FreeMem(PatternBuffer, kPatternBufferBytes);
    PatternBuffer = 0;
  }
}

void ResetSequencerState() {
  RowTick = 0;
  SongRow = 1;
  SongPos = 1;
  SongPattern = 0;
}

void ResetMusicState() {
  AweBasePort = 0;
  AwePointerPort = 0;
  ResetModuleState();
  ResetSequencerState();
}

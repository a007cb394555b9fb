// The module loader and the sequencer on any file: the input is the data file, loaded into an
// AWE32's sample memory with LoadModule; a loaded module then plays for 2 s from its start,
// jumps to position 49 as the show does for its last part, and plays 2 s more.
#include "core/timer.h"
#include "gfx/gfx.h"
#include "music/music.h"
#include "rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteDataFile({data, size});
  fuzz::Pc pc(/*with_card=*/true);
  fuzz::Guarded([&] {
    InitVirtualScreens();
    OpenDataFile();
    if (AweDetect(0x620) == 0 || AweInit() == 0) std::abort();
    LoadModule();
    StartMusicTimer();
    WaitTicks(100);
    rtl::Cli();
    SongRow = 1;
    SongPos = 49;
    SongPattern = OrderList[49];
    rtl::Sti();
    WaitTicks(100);
    StopMusic();
  });
  return 0;
}

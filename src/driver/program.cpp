// The program's entry: the loading screen over the user's text screen with its checks, the
// banks and the sound-card prompt, the 21 scenes with an Esc check between them, the shutdown,
// the closing screen and the one-message exit report.
#include "driver/program.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "banks/banks.h"
#include "banks/fli.h"
#include "core/datastream.h"
#include "core/random.h"
#include "core/timer.h"
#include "driver/driver.h"
#include "driver/loader.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "music/music.h"
#include "rtl/rtl.h"
#include "scenes/scene_table.h"
#include "xms/xms.h"

// 0 while every check has passed, else the number of the first failed one.
std::uint8_t StartupState = 0;
// Enter (13) for no music, or the digit of the sound card's port.
char PromptKey = 0;
// 600h + 10h x digit.
std::uint16_t SoundPort = 0;

namespace {

constexpr std::uint16_t kTextSegment = 0xB800;
constexpr std::uint16_t kTextBytes = 4000;
constexpr int kTextCells = 2000;
constexpr std::uint8_t kUserTimerVector = 0x1C;
constexpr char kEnter = 13;
constexpr char kEsc = 27;

constexpr std::uint32_t kHeapNeeded = 300000;
constexpr std::uint16_t kXmsFreeNeededKb = 3050;
constexpr std::uint16_t kXmsBlockNeededKb = 2375;

enum State : std::uint8_t {
  kAllPassed = 0,
  kNoBaseMemory = 1,
  kNoXmsDriver = 2,
  kNoXmsMemory = 3,
  kXmsBlocksTooSmall = 4,
  kNoSoundCard = 5,
};

// Text colours of the loading screen.
constexpr std::uint8_t kBlue = 1;
constexpr std::uint8_t kLightGreen = 10;
constexpr std::uint8_t kLightGreenBlinking = 26;
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kProgressChar = 254;

// The status area beside the logo.
constexpr int kStatusColumn = 25;
constexpr int kStatusLastColumn = 70;
constexpr int kTitleRow = 20;
constexpr int kStatusRow = 21;
constexpr int kHintRow = 22;
constexpr int kLogoRow = 19;
constexpr int kLogoColumn = 11;

std::uint8_t saved_text[kTextBytes];
int saved_column = 1;
int saved_row = 1;
// Where the show's resources stand, for the screen restore before a read error report.
bool scenes_chosen = false;
std::span<const Scene> chosen_scenes;
bool loader_hooked = false;
bool show_timer_running = false;

bool MusicChosen() { return PromptKey != kEnter; }

void Status(int row, std::string_view text) {
  rtl::GotoXY(kStatusColumn, row);
  rtl::Write(text);
}

void WriteProgress() { rtl::Write(std::string_view("\xFE", 1)); }
static_assert(kProgressChar == 0xFE);

void SaveTextScreen() {
  for (std::uint16_t i = 0; i < kTextBytes; ++i) saved_text[i] = rtl::Mem(kTextSegment, i);
  saved_column = rtl::WhereX();
  saved_row = rtl::WhereY();
}

void RestoreTextScreen() {
  for (std::uint16_t i = 0; i < kTextBytes; ++i) rtl::SetMem(kTextSegment, i, saved_text[i]);
  rtl::GotoXY(saved_column, saved_row);
}

void ReleaseScreensAndFont() {
  DoneVirtualScreens();
  FreeBigFont();
}

bool CardAnswers() { return AweDetect(SoundPort) != 0 && AweInit() != 0; }

// The show's timer off again: the music's handler also silences the card.
void StopShowTimer() {
  if (MusicChosen()) {
    StopMusic();
  } else {
    StopSilentTimer();
  }
}

// Before the runtime's report of a failed read: unhook the timer, silence the card and put the
// user's text screen and colours back, so the report is readable.
void BeforeReadError() {
  if (show_timer_running) {
    StopShowTimer();
    show_timer_running = false;
  }
  if (loader_hooked) {
    rtl::SetIntVec(kUserTimerVector, LoaderVector);
    loader_hooked = false;
  }
  rtl::TextMode(rtl::kCo80);
  for (int i = 0; i < 256; ++i) {
    SetDacColor(static_cast<std::uint8_t>(i), StartPalette[i * 3], StartPalette[i * 3 + 1], StartPalette[i * 3 + 2]);
  }
  RestoreTextScreen();
}

// The loading, step by step; the state says how far it got.
void StartUp() {
  OpenDataFile();
  CheckDataFileSize();
  HideCursor();
  SaveTextScreen();
  for (int i = 0; i < 256; ++i) {
    GetDacColor(static_cast<std::uint8_t>(i), StartPalette[i * 3], StartPalette[i * 3 + 1], StartPalette[i * 3 + 2]);
  }

  LogoStrip = rtl::GetMem(kLogoStripBytes);
  ReadBlock(LogoStrip, kLogoIdentBytes);
  ReadBlock(LogoStrip, kLogoStripBytes);
  SetCharWidth8();
  SetColor(kBlue, 0, 0, 25);
  rtl::TextBackground(kBlue);
  StripPosition = 1;
  DrawLogo(kLogoRow, kLogoColumn);
  NextLogoFrame();
  LoadLogoCharacters();
  const std::string blank(kStatusLastColumn - kStatusColumn + 1, ' ');
  for (int row = kLogoRow; row < kLogoRow + kLogoRows; ++row) Status(row, blank);
  rtl::TextColor(kLightGreen);
  Status(kTitleRow, "Initializing, please wait...");

  LoaderVector = rtl::GetIntVec(kUserTimerVector);
  StartupState = kAllPassed;

  Status(kStatusRow, "Checking for base memory");
  WaitRetrace(100);
  if (rtl::MemAvail() < kHeapNeeded) {
    StartupState = kNoBaseMemory;
    return;
  }

  Status(kStatusRow, "Initializing virtual screens");
  WaitRetrace(100);
  InitVirtualScreens();

  Status(kStatusRow, "Loading fonts               ");
  WaitRetrace(100);
  BuildFonts();

  Status(kStatusRow, "Initializing XMS driver   ");
  WaitRetrace(100);
  if (!XmsDetect()) {
    StartupState = kNoXmsDriver;
    ReleaseScreensAndFont();
    return;
  }
  Status(kStatusRow, "Checking for XMS memory   ");
  WaitRetrace(100);
  if (XmsFreeKb() < kXmsFreeNeededKb) {
    StartupState = kNoXmsMemory;
    ReleaseScreensAndFont();
    return;
  }
  Status(kStatusRow, "Checking for XMS blocks ");
  WaitRetrace(100);
  if (XmsLargestKb() < kXmsBlockNeededKb) {
    StartupState = kXmsBlocksTooSmall;
    ReleaseScreensAndFont();
    return;
  }

  Status(kStatusRow, "Loading some gfx data   ");
  Status(kHintRow, "[" + std::string(38, ' ') + "]");
  rtl::GotoXY(kStatusColumn + 1, kHintRow);
  FillBanks(WriteProgress);

  rtl::SetIntVec(kUserTimerVector, rtl::ProcAddress(LoaderTick));
  loader_hooked = true;

  Status(kStatusRow, "Enter SB AWE32 base address byte 2?0 ");
  rtl::TextColor(kLightGreenBlinking);
  rtl::Write(":  ");
  rtl::TextColor(kLightGreen);
  Status(kHintRow, "(Press <ENTER> for no music)            ");
  char key;
  do {
    key = rtl::ReadKey();
  } while (key != kEnter && !(key >= '0' && key <= '9'));
  PromptKey = key;

  if (key == kEnter) {
    SkipModuleData();
  } else {
    // "$6" d "0" read as a hexadecimal number.
    SoundPort = static_cast<std::uint16_t>(0x600 + 0x10 * (key - '0'));
    Status(kStatusRow, "Initializing AWE hardware              ");
    Status(kHintRow, std::string(40, ' '));
    if (!CardAnswers()) {
      StartupState = kNoSoundCard;
      ReleaseScreensAndFont();
      FreeBanks();
    } else {
      AweSetShowEffects();
      Status(kStatusRow, "Loading samples and music data         ");
      LoadModule();
      // The loader's text goes with the mode set that ends the loading.
      SetMode13h();
    }
  }

  rtl::SetIntVec(kUserTimerVector, LoaderVector);
  loader_hooked = false;
}

void StartShow() {
  SetMode13h();
  if (MusicChosen()) {
    StartMusicTimer();
  } else {
    StartSilentTimer();
  }
  show_timer_running = true;
}

// 118 passes: the logos pulse from black to red and back while the blue background sinks to
// nearly black, each pass showing the next logo frame.
void ClosingScreen() {
  StripPosition = 1;
  for (int cell = 0; cell < kTextCells; ++cell) {
    rtl::SetMem(kTextSegment, static_cast<std::uint16_t>(cell * 2 + 1), kLogoAttribute);
  }
  for (int b = 0; b < 6; ++b) {
    for (int a = 0; a < 8; ++a) DrawLogo(4 * b + 1, 10 * a + 1);
  }
  SetColor(kBlue, 0, 0, 25);
  int v = 0;
  int step = 1;
  int blue = 25;
  do {
    v += step;
    if (v == 60) step = -1;
    if (step == -1 && v < 26) --blue;
    SetDacColor(60, static_cast<std::uint8_t>(v), 0, static_cast<std::uint8_t>(blue));
    SetDacColor(kBlue, 0, 0, static_cast<std::uint8_t>(blue));
    NextLogoFrame();
    WaitRetrace(42);
    LoadLogoCharacters();
    WaitRetrace(42);
  } while (!(step == -1 && v == 2));
}

void Shutdown() {
  rtl::NoteScene("Shutdown");
  FreeBanks();
  FreeBigFont();
  DoneVirtualScreens();
  StopShowTimer();
  show_timer_running = false;
  for (int i = 0; i < 256; ++i) SetColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  SetCharWidth8();
  ParkCursor();
  ClosingScreen();
}

void WriteMessage() {
  switch (StartupState) {
    case kAllPassed:
      rtl::Write("Now you know.");
      break;
    case kNoBaseMemory:
      rtl::Write("Insufficient base memory.Another ");
      rtl::Write(static_cast<long>(kHeapNeeded) - static_cast<long>(rtl::MemAvail()));
      rtl::WriteLn(" bytes needed.");
      rtl::Write("Reset the computer/remove unneeded TSR's from memory/use a memory manager.");
      break;
    case kNoXmsDriver:
      rtl::WriteLn("No XMS driver found.");
      rtl::WriteLn("Add the line \"DEVICE=C:\\DOS\\HIMEM.SYS\" to your CONFIG.SYS file/Use a memory");
      rtl::Write("manager such as QEMM.");
      break;
    case kNoXmsMemory:
      rtl::Write("Insufficient XMS memory.Another ");
      rtl::Write(static_cast<long>(kXmsFreeNeededKb) - static_cast<long>(XmsFreeKb()));
      rtl::WriteLn(" Kb needed.");
      rtl::WriteLn("Reset your computer/Remove XMS consuming drivers, like disk caching programs.");
      break;
    case kXmsBlocksTooSmall:
      rtl::WriteLn("Could not allocate XMS memory.XMS memory blocks too small.");
      rtl::Write("Reset your computer.");
      break;
    case kNoSoundCard:
      rtl::WriteLn("SB AWE32 sound card detection error.");
      rtl::WriteLn("Specify the correct base address found in the \"SET BLASTER\" line of the");
      rtl::WriteLn("AUTOEXEC.BAT file, after the letter A/Type only the middle figure/");
      rtl::WriteLn("Check if your soundcard works properly with a tracker or something/When");
      rtl::WriteLn("requested press <Enter> to use the nosound option.You might need to reset");
      rtl::Write("the system now, if you still want to try to hear music.");
      break;
  }
}

// Back to the user's text screen, one message, then the user's colours faded back in.
void ExitReport() {
  rtl::TextMode(rtl::kCo80);
  for (int i = 0; i < 256; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  RestoreTextScreen();
  rtl::TextBackground(0);
  rtl::TextColor(kLightGrey);
  rtl::SetEcho(true);
  WriteMessage();
  rtl::SetEcho(false);
  const int column = rtl::WhereX();
  const int row = rtl::WhereY();
  ParkCursor();
  for (int s = 0; s <= 63; ++s) {
    for (int i = 0; i < 256; ++i) SetDacCapped(static_cast<std::uint8_t>(i), StartPalette + i * 3, s);
    if (s % 3 == 0) WaitRetrace(1);
  }
  rtl::GotoXY(column, row);
  rtl::FreeMem(LogoStrip, kLogoStripBytes);
  LogoStrip = 0;
  CloseDataFile();
}

}  // namespace

void SetShowScenes(std::span<const Scene> scenes) {
  scenes_chosen = true;
  chosen_scenes = scenes;
}

void ResetShowScenes() {
  scenes_chosen = false;
  chosen_scenes = {};
}

std::span<const Scene> ShowScenes() { return scenes_chosen ? chosen_scenes : SceneTable(); }

// Any key but Esc is simply consumed; an extended key takes two checks. Nothing is read after
// the last scene.
bool PlayScenes(std::span<const Scene> scenes) {
  for (const Scene& scene : scenes) {
    if (scene.number >= 2 && rtl::KeyPressed() && rtl::ReadKey() == kEsc) return false;
    rtl::NoteScene(scene.name);
    scene.procedure({.prompt_key = PromptKey});
  }
  return true;
}

void ResetProgramState() {
  StartupState = 0;
  PromptKey = 0;
  SoundPort = 0;
  saved_column = saved_row = 1;
  loader_hooked = show_timer_running = false;
  DataFile = {};
  RandSeed = 0;
  ResetGfxState();
  ResetFontState();
  ResetXmsState();
  ResetBankState();
  ResetTimerState();
  ResetLoaderState();
  ResetMusicState();
  ResetFliState();
}

int ProgramMain() {
  ResetProgramState();
  SetReadFailureHandler(BeforeReadError);
  try {
    StartUp();
    if (StartupState == kAllPassed) {
      StartShow();
      PlayScenes(ShowScenes());
      Shutdown();
    }
    ExitReport();
  } catch (const rtl::ProgramExit& exit) {
    return exit.code;
  }
  return 0;
}

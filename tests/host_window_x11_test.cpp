// The window on a real X display: a private Xvfb server, keys typed with xdotool as a user
// types them, and this test standing in for the window manager (it grants the window's
// fullscreen requests and sends the close request of a title bar's button). What is compared
// is emulated time and pixels, never how long anything took: the waits only bound how long a
// broken build may keep the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/run/frontend.h"
#include "host/run/options.h"
#include "host/run/run.h"
#include "host/sdl/window_sdl.h"
#include "shell.h"
#include "sound_server.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kKelvoran = std::string(KV_BINARY_DIR) + "/kelvoran";
constexpr auto kPatience = std::chrono::seconds(60);  // for a loaded machine and a sanitized build

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Calls `done` until it is true or the patience runs out; `between` runs after each try.
bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& between = {}) {
  const auto until = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() > until) return false;
    if (between) between();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A private X server on a free display, gone with the object.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The launcher in its window on `display`, its output in files.
class Launched {
 public:
  Launched(const std::string& display, const std::vector<std::string>& args, const fs::path& dir,
           const std::vector<std::string>& extra_env = {})
      : out_(dir / "out.txt"), err_(dir / "err.txt") {
    // The test's environment without its SDL drivers and display; sound to SDL's dummy driver
    // unless `extra_env` says otherwise.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("SDL_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
      env.push_back(v);
    }
    env.push_back("DISPLAY=" + display);
    // In a sanitized build the window's system libraries (X11, D-Bus) keep a few allocations to
    // the end of the process; the launcher's own leaks are the long-run tests' to find.
    auto asan =
        std::find_if(env.begin(), env.end(), [](const std::string& v) { return v.rfind("ASAN_OPTIONS=", 0) == 0; });
    if (asan == env.end())
      env.push_back("ASAN_OPTIONS=detect_leaks=0");
    else
      *asan += ":detect_leaks=0";
    bool driver = false;
    for (const auto& e : extra_env) {
      env.push_back(e);
      driver = driver || e.rfind("SDL_AUDIODRIVER=", 0) == 0;
    }
    if (!driver) env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<std::string> argv{kKelvoran, "--data-dir", KV_TEST_DATA_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      for (auto& s : env) e.push_back(s.data());
      a.push_back(nullptr);
      e.push_back(nullptr);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
  }
  ~Launched() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  std::string Err() const { return Slurp(err_); }
  std::string Out() const { return Slurp(out_); }
  // True while it runs.
  bool Running() {
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }
  // The exit code once it has ended by itself (-1: still running when the patience ran out).
  int Wait() {
    if (!WaitUntil([&] { return !Running(); })) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

struct Image {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;  // 0xRRGGBB
  std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

Image ReadPng(const fs::path& file) {
  Image img;
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, file.c_str())) return img;
  p.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buf(PNG_IMAGE_SIZE(p));
  if (!png_image_finish_read(&p, nullptr, buf.data(), 0, nullptr)) return img;
  img.w = static_cast<int>(p.width);
  img.h = static_cast<int>(p.height);
  for (std::size_t i = 0; i + 2 < buf.size(); i += 3)
    img.px.push_back(std::uint32_t{buf[i]} << 16 | std::uint32_t{buf[i + 1]} << 8 | buf[i + 2]);
  return img;
}

// This test's side of the display: finds the launcher's window, reads its pixels, grants its
// fullscreen requests as a window manager does (the window fills the screen and its state says
// so) and asks it to close.
class XSide {
 public:
  explicit XSide(const std::string& name) : d_(XOpenDisplay(name.c_str())) {
    if (!d_) return;
    // A window found a moment ago may be gone (SDL makes and drops helper windows): such
    // requests fail quietly and the search goes on.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    root_ = DefaultRootWindow(d_);
    // Requests to the window manager come to the root window.
    XSelectInput(d_, root_, SubstructureNotifyMask);
    state_ = XInternAtom(d_, "_NET_WM_STATE", False);
    fullscreen_ = XInternAtom(d_, "_NET_WM_STATE_FULLSCREEN", False);
  }
  ~XSide() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // The viewable top-level window of process `pid` named "kelvoran...", or 0.
  Window FindWindow(pid_t pid) {
    const ShellResult r = Shell("DISPLAY=" + std::string(DisplayString(d_)) + " timeout 30 xdotool search --pid " +
                                std::to_string(pid) + " --name '^kelvoran'");
    std::istringstream ids(r.out);
    for (unsigned long id; ids >> id;) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d_, id, &a) && a.map_state == IsViewable) return id;
    }
    return 0;
  }

  std::pair<int, int> Size(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    return {a.width, a.height};
  }

  Image Grab(Window w) {
    Image img;
    const auto [width, height] = Size(w);
    XImage* x = XGetImage(d_, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!x) return img;
    img.w = width;
    img.h = height;
    img.px.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int xx = 0; xx < width; ++xx)
        img.px[static_cast<std::size_t>(y) * width + xx] = XGetPixel(x, xx, y) & 0xFFFFFF;
    XDestroyImage(x);
    return img;
  }

  // The mean luminance (0-255) of rows `rows` of `w`, or -1 when they cannot be read.
  double Luma(Window w, const std::vector<int>& rows) {
    double sum = 0;
    long n = 0;
    for (int y : rows) {
      const int width = Size(w).first;
      XImage* x = XGetImage(d_, w, 0, y, width, 1, AllPlanes, ZPixmap);
      if (!x) return -1;
      for (int xx = 0; xx < width; ++xx) {
        const unsigned long p = XGetPixel(x, xx, 0);
        sum += 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
        ++n;
      }
      XDestroyImage(x);
    }
    return n ? sum / static_cast<double>(n) : -1;
  }

  // Handles what reached the root window: fullscreen on and off for `w`.
  void Serve(Window w) {
    XSync(d_, False);
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type != ClientMessage || e.xclient.window != w || e.xclient.message_type != state_) continue;
      const long action = e.xclient.data.l[0];
      if (static_cast<Atom>(e.xclient.data.l[1]) != fullscreen_ &&
          static_cast<Atom>(e.xclient.data.l[2]) != fullscreen_)
        continue;
      const bool on = action == 1 || (action == 2 && !full_);
      if (on == full_) continue;
      full_ = on;
      ++fullscreen_changes_;
      if (on) {
        saved_ = Size(w);
        XMoveResizeWindow(d_, w, 0, 0, DisplayWidth(d_, 0), DisplayHeight(d_, 0));
        XChangeProperty(d_, w, state_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen_), 1);
      } else {
        XMoveResizeWindow(d_, w, 100, 100, saved_.first, saved_.second);
        XChangeProperty(d_, w, state_, XA_ATOM, 32, PropModeReplace, nullptr, 0);
      }
      XFlush(d_);
    }
  }
  int fullscreen_changes() const { return fullscreen_changes_; }

  // Says on the root window that a window manager runs, as one does (EWMH): the window then
  // asks it for fullscreen instead of covering the screen itself.
  void ActAsWindowManager() {
    const Atom check = XInternAtom(d_, "_NET_SUPPORTING_WM_CHECK", False);
    ::Window own = XCreateSimpleWindow(d_, root_, 0, 0, 1, 1, 0, 0, 0);
    for (::Window on : {root_, own}) {
      XChangeProperty(d_, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&own), 1);
    }
    XSync(d_, False);
  }

  // The shape the window asks the window manager to keep (WM_NORMAL_HINTS), as w:h, or 0:0.
  std::pair<int, int> Aspect(Window w) {
    XSizeHints hints{};
    long given = 0;
    if (!XGetWMNormalHints(d_, w, &hints, &given) || !(hints.flags & PAspect)) return {0, 0};
    if (hints.min_aspect.x != hints.max_aspect.x || hints.min_aspect.y != hints.max_aspect.y) return {0, 0};
    return {hints.min_aspect.x, hints.min_aspect.y};
  }

  // The width and height of the window's first icon (_NET_WM_ICON), and whether any of its
  // pixels is opaque.
  std::tuple<long, long, bool> Icon(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_ICON", False), 0, 1 << 16, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) != Success ||
        !data) {
      return {0, 0, false};
    }
    const auto* v = reinterpret_cast<const long*>(data);
    std::tuple<long, long, bool> icon{0, 0, false};
    if (items >= 2 && items >= 2 + static_cast<unsigned long>(v[0] * v[1])) {
      const bool opaque = std::any_of(v + 2, v + 2 + v[0] * v[1], [](long p) { return (p >> 24 & 0xFF) == 0xFF; });
      icon = {v[0], v[1], opaque};
    }
    XFree(data);
    return icon;
  }

  // What a title bar's close button does.
  void RequestClose(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
  }

 private:
  ::Display* d_ = nullptr;
  Window root_ = 0;
  Atom state_ = 0, fullscreen_ = 0;
  bool full_ = false;
  int fullscreen_changes_ = 0;
  std::pair<int, int> saved_;
};

// How far the window's picture is from the screenshot: the largest value of a pixel outside the
// centred 4:3 rectangle (they must be black) and the mean difference per channel inside it,
// against the screenshot sampled at the same place (the window blends on the seams between
// repeated pixels, the screenshot does not).
struct Fit {
  std::uint32_t border = 0xFFFFFFFF;
  double mean_diff = 1e9;
};
Fit Compare(const Image& window, const Image& shot) {
  Fit f;
  if (window.w == 0 || shot.w == 0) return f;
  const host::Rect r = host::PictureRect(window.w, window.h, 320, 200, false);
  f.border = 0;
  double sum = 0;
  long n = 0;
  for (int y = 0; y < window.h; ++y)
    for (int x = 0; x < window.w; ++x) {
      const std::uint32_t p = window.at(x, y);
      if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) {
        f.border = std::max(f.border, p);
        continue;
      }
      const std::uint32_t q = shot.at((x - r.x) * shot.w / r.w, (y - r.y) * shot.h / r.h);
      for (int s : {0, 8, 16}) sum += std::abs(static_cast<int>((p >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF));
      n += 3;
    }
  f.mean_diff = sum / static_cast<double>(n);
  return f;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<fs::path> Shots(const fs::path& dir) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") v.push_back(e.path());
  // kelvoran-T.png before kelvoran-T-2.png.
  std::sort(v.begin(), v.end(), [](const fs::path& a, const fs::path& b) {
    return std::pair{a.string().size(), a.string()} < std::pair{b.string().size(), b.string()};
  });
  return v;
}

class RealWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kKelvoran)) GTEST_SKIP() << "kelvoran is not built";
    if (Shell("command -v Xvfb && command -v xdotool").code != 0)
      GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/packages.txt installs both)";
    dir_ = fs::temp_directory_path() /
           ("kv_x11_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "shots");
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    x_ = std::make_unique<XSide>(xvfb_->display());
  }
  void TearDown() override {
    x_.reset();
    xvfb_.reset();
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }
  std::string Xdo(const std::string& args) {
    return Shell("DISPLAY=" + xvfb_->display() + " timeout 30 xdotool " + args).out;
  }
  Window AwaitWindow(pid_t pid) {
    Window w = 0;
    WaitUntil([&] { return (w = x_->FindWindow(pid)) != 0; });
    return w;
  }

  fs::path dir_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XSide> x_;
};

TEST_F(RealWindow, OpensAtFourByThreeAndItsOwnKeysWork) {
  ASSERT_TRUE(x_->ok());
  x_->ActAsWindowManager();
  const fs::path shots = dir_ / "shots";
  Launched k(xvfb_->display(),
             {"--keys", "2", "--screenshot-dir", shots.string(), "--frame-log", (dir_ / "window-frames.txt").string(),
              "--wav", (dir_ / "window.wav").string(), "--volume", "50"},
             dir_);
  const Window w = AwaitWindow(k.pid());
  ASSERT_NE(w, 0u) << k.Err();
  const auto [w0, h0] = x_->Size(w);
  EXPECT_EQ(w0 * 3, h0 * 4) << w0 << "x" << h0;
  Xdo("windowfocus --sync " + std::to_string(w));

  // Pause halts the emulated PC: two screenshots a while apart show the same moment. (Paused
  // again a little later while the picture is still black: the loading screen comes.)
  // Pause, and wait until the window says it has taken it.
  auto toggle_pause = [&](const std::string& says) {
    const std::size_t before = Count(k.Err(), says);
    Xdo("key Pause");
    return WaitUntil([&] { return Count(k.Err(), says) > before; });
  };
  Image shot;
  for (int attempt = 0; attempt < 50; ++attempt) {
    for (const auto& f : Shots(shots)) fs::remove(f);
    ASSERT_TRUE(toggle_pause("kelvoran: paused")) << k.Err();
    const std::size_t none = Count(k.Err(), "no picture yet");
    Xdo("key F12");
    ASSERT_TRUE(WaitUntil([&] { return Shots(shots).size() == 1 || Count(k.Err(), "no picture yet") > none; }))
        << k.Err();
    shot = Shots(shots).empty() ? Image{} : ReadPng(Shots(shots)[0]);
    if (std::any_of(shot.px.begin(), shot.px.end(), [](std::uint32_t p) { return p != 0; })) break;
    ASSERT_TRUE(toggle_pause("kelvoran: going on")) << k.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_FALSE(shot.px.empty()) << k.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Xdo("key F12");
  ASSERT_TRUE(WaitUntil([&] { return Shots(shots).size() == 2; })) << k.Err();
  const auto files = Shots(shots);
  const std::string stem = files[0].stem().string();  // kelvoran-SSSS.mmm
  EXPECT_EQ(files[1].stem().string(), stem + "-2");
  ASSERT_EQ(shot.w * 3, shot.h * 4);
  EXPECT_EQ(ReadPng(files[1]).px, shot.px);

  // The window shows that picture at 4:3 in any shape: as it opened, resized, and fullscreen.
  auto shows_it = [&](Fit& fit) {
    return WaitUntil(
        [&] {
          fit = Compare(x_->Grab(w), shot);
          return fit.border == 0 && fit.mean_diff < 6;
        },
        [&] { x_->Serve(w); });
  };
  Fit fit;
  EXPECT_TRUE(shows_it(fit)) << fit.border << " " << fit.mean_diff;
  Xdo("windowsize " + std::to_string(w) + " 1000 500");
  ASSERT_TRUE(WaitUntil([&] { return x_->Size(w) == std::pair{1000, 500}; }));
  EXPECT_TRUE(shows_it(fit)) << "1000x500: " << fit.border << " " << fit.mean_diff;
  Xdo("key alt+Return");
  ASSERT_TRUE(WaitUntil([&] { return x_->fullscreen_changes() == 1; }, [&] { x_->Serve(w); }))
      << "no fullscreen request";
  ASSERT_TRUE(WaitUntil([&] { return x_->Size(w) == std::pair{1280, 1024}; }, [&] { x_->Serve(w); }));
  EXPECT_TRUE(shows_it(fit)) << "fullscreen: " << fit.border << " " << fit.mean_diff;
  Xdo("key alt+Return");
  ASSERT_TRUE(WaitUntil([&] { return x_->fullscreen_changes() == 2; }, [&] { x_->Serve(w); })) << "still fullscreen";
  ASSERT_TRUE(WaitUntil([&] { return x_->Size(w) == std::pair{1000, 500}; }, [&] { x_->Serve(w); }));

  // F1 lays the keys over the picture for a few seconds: in the window only, not in a
  // screenshot taken meanwhile (nor in the frame log or the sound, compared below).
  Xdo("key F1");
  auto box = [&] {
    const Image now = x_->Grab(w);
    return std::count(now.px.begin(), now.px.end(), host::kHelpBackground);
  };
  ASSERT_TRUE(WaitUntil([&] { return box() > 50000; })) << box();
  Xdo("key F12");
  ASSERT_TRUE(WaitUntil([&] { return Shots(shots).size() == 3; })) << k.Err();
  EXPECT_EQ(ReadPng(Shots(shots)[2]).px, shot.px);
  EXPECT_TRUE(shows_it(fit)) << "the keys stay: " << fit.border << " " << fit.mean_diff;

  // Going on, then closing the window, ends the run.
  ASSERT_TRUE(toggle_pause("kelvoran: going on")) << k.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  x_->RequestClose(w);
  EXPECT_EQ(k.Wait(), 0) << k.Err();

  // The same run headless: the screenshot is the frame shown at the end of the millisecond the
  // file is named for (the frame began within it; the next one comes 14 ms later), and the pause
  // left no trace in the frames or the sound: the window's run is the first part of the headless
  // one.
  const std::string frames = Slurp(dir_ / "window-frames.txt");
  ASSERT_FALSE(frames.empty());
  const std::string last = frames.substr(frames.rfind('\n', frames.size() - 2) + 1);
  const double end = std::stod(last);
  const ShellResult ref =
      Shell(kKelvoran + " --headless --data-dir '" + KV_TEST_DATA_DIR + "' --keys 2 --screenshot " + stem.substr(9) +
            "999:'" + (dir_ / "ref.png").string() + "' --frame-log '" + (dir_ / "frames.txt").string() + "' --wav '" +
            (dir_ / "ref.wav").string() + "' --max-seconds " + std::to_string(end + 1));
  EXPECT_EQ(ref.code, 124) << ref.out;
  EXPECT_EQ(ReadPng(dir_ / "ref.png").px, shot.px) << stem;
  EXPECT_EQ(Slurp(dir_ / "frames.txt").compare(0, frames.size(), frames), 0);
  const std::string wav = Slurp(dir_ / "window.wav"), ref_wav = Slurp(dir_ / "ref.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(ref_wav.compare(44, wav.size() - 44, wav, 44), 0);
}

// On a display with no window manager nobody grants fullscreen: the window covers the screen
// itself and draws the whole picture at that size. Its icon is the logo, and it asks to be kept
// at 4:3.
TEST_F(RealWindow, WithoutAWindowManagerFullscreenCoversTheScreenWithTheWholePicture) {
  ASSERT_TRUE(x_->ok());
  const fs::path shots = dir_ / "shots";
  Launched k(xvfb_->display(), {"--keys", "2", "--screenshot-dir", shots.string()}, dir_);
  const Window w = AwaitWindow(k.pid());
  ASSERT_NE(w, 0u) << k.Err();
  const auto [icon_w, icon_h, opaque] = x_->Icon(w);
  EXPECT_EQ(icon_w, 80);
  EXPECT_EQ(icon_h, 80);
  EXPECT_TRUE(opaque);
  EXPECT_EQ(x_->Aspect(w), (std::pair{4, 3}));
  Xdo("windowfocus --sync " + std::to_string(w));
  // Halted on a picture that is not black, its screenshot taken.
  Image shot;
  for (int attempt = 0; attempt < 50 && shot.px.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t paused = Count(k.Err(), "kelvoran: paused");
    Xdo("key Pause");
    ASSERT_TRUE(WaitUntil([&] { return Count(k.Err(), "kelvoran: paused") > paused; })) << k.Err();
    const std::size_t saved = Count(k.Err(), "screenshot saved"), none = Count(k.Err(), "no picture yet");
    Xdo("key F12");
    ASSERT_TRUE(WaitUntil([&] {
      return Count(k.Err(), "screenshot saved") > saved || Count(k.Err(), "no picture yet") > none;
    })) << k.Err();
    if (!Shots(shots).empty()) {
      Image png = ReadPng(Shots(shots).back());
      if (std::any_of(png.px.begin(), png.px.end(), [](std::uint32_t p) { return p != 0; })) {
        shot = std::move(png);
        break;
      }
    }
    const std::size_t going = Count(k.Err(), "kelvoran: going on");
    Xdo("key Pause");
    ASSERT_TRUE(WaitUntil([&] { return Count(k.Err(), "kelvoran: going on") > going; })) << k.Err();
  }
  ASSERT_FALSE(shot.px.empty()) << k.Err();
  Xdo("key F11");
  ASSERT_TRUE(WaitUntil([&] { return x_->Size(w) == std::pair{1280, 1024}; })) << "not covering the screen";
  Fit fit;
  EXPECT_TRUE(WaitUntil([&] {
    fit = Compare(x_->Grab(w), shot);
    return fit.border == 0 && fit.mean_diff < 6;
  })) << fit.border
      << " " << fit.mean_diff;
  // And back to the window it was.
  Xdo("key F11");
  EXPECT_TRUE(WaitUntil([&] { return x_->Size(w) == std::pair{960, 720}; }));
  x_->RequestClose(w);
  EXPECT_EQ(k.Wait(), 0) << k.Err();
}

// The frame log split where emulated time starts again: one part per run of the show.
std::vector<std::string> Parts(const std::string& log) {
  std::vector<std::string> parts;
  double last = 1e300;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t nl = std::min(log.find('\n', at), log.size());
    const double t = std::stod(log.substr(at, nl - at));
    if (t < last) parts.emplace_back();
    last = t;
    parts.back() += log.substr(at, nl + 1 - at);
    at = nl + 1;
  }
  return parts;
}

// PgDn, Home and PgUp play the show again from the next scene, this one and the one before,
// each exactly as --from-scene plays it (with the prompt answered as it was), the scene's name
// in the title.
TEST_F(RealWindow, KeysMoveThroughTheShowExactlyAsFromSceneDoes) {
  ASSERT_TRUE(x_->ok());
  Launched k(xvfb_->display(), {"--keys", "2", "--frame-log", (dir_ / "frames.txt").string()}, dir_);
  const Window w = AwaitWindow(k.pid());
  ASSERT_NE(w, 0u) << k.Err();
  Xdo("windowfocus --sync " + std::to_string(w));
  auto title_is = [&](const std::string& title) {
    return WaitUntil([&] { return Xdo("getwindowname " + std::to_string(w)) == title + "\n"; });
  };
  ASSERT_TRUE(title_is("kelvoran: 1 Title cards")) << k.Err();
  struct Step {
    const char* key;
    int scene;
    const char* title;
  };
  const Step steps[] = {{"Next", 2, "kelvoran: 2 Space age"},
                        {"Home", 2, "kelvoran: 2 Space age"},
                        {"Prior", 1, "kelvoran: 1 Title cards"}};
  for (const Step& step : steps) {
    const std::string says = "kelvoran: scene " + std::to_string(step.scene) + " (";
    const std::size_t before = Count(k.Err(), says);
    Xdo(std::string("key ") + step.key);
    ASSERT_TRUE(WaitUntil([&] { return Count(k.Err(), says) > before; })) << step.key << "\n" << k.Err();
    EXPECT_TRUE(title_is(step.title)) << step.key;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  x_->RequestClose(w);
  EXPECT_EQ(k.Wait(), 0) << k.Err();

  // Each part of the frame log after the first is the start of what --from-scene shows.
  const std::vector<std::string> parts = Parts(Slurp(dir_ / "frames.txt"));
  ASSERT_EQ(parts.size(), 4u);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const int scene = steps[i - 1].scene;
    const std::string& part = parts[i];
    const double end = std::stod(part.substr(part.rfind('\n', part.size() - 2) + 1));
    const fs::path ref = dir_ / ("from-" + std::to_string(i) + ".txt");
    const ShellResult r =
        Shell(kKelvoran + " --headless --data-dir '" + KV_TEST_DATA_DIR + "' --keys 2 --from-scene " +
              std::to_string(scene) + " --frame-log '" + ref.string() + "' --max-seconds " + std::to_string(end + 1));
    EXPECT_EQ(r.code, 124) << r.out;
    const std::string want = Slurp(ref);
    ASSERT_GT(want.size(), part.size());
    EXPECT_EQ(want.compare(0, part.size(), part), 0) << "part " << i << " (scene " << scene << ")";
    // The part went on past the scene's start: the window showed the scene itself.
    const std::size_t at = r.out.find(") at ", r.out.find("kelvoran: scene " + std::to_string(scene) + " ("));
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GT(end, std::stod(r.out.substr(at + 5)) + 0.2) << "part " << i;
  }
}

TEST_F(RealWindow, TypedKeysReachTheProgramAndOnlyOneLineSaysThereIsNoSound) {
  ASSERT_TRUE(x_->ok());
  // No sound device ALSA can open, on any machine.
  Launched k(xvfb_->display(), {"--scene-log", (dir_ / "scenes.txt").string()}, dir_,
             {"SDL_AUDIODRIVER=alsa", "AUDIODEV=kv-no-such-device"});
  const Window w = AwaitWindow(k.pid());
  ASSERT_NE(w, 0u) << k.Err();
  Xdo("windowfocus --sync " + std::to_string(w));
  // The digit answers the sound-card prompt (music on); Esc, read before the second scene,
  // ends the show after the first.
  Xdo("key 2 Escape");
  ASSERT_TRUE(WaitUntil([&] { return k.Err().find("the show has ended") != std::string::npos; })) << k.Err();
  // Before it, the terminal warned of the flashes and said what the first question wants.
  EXPECT_NE(k.Err().find("kelvoran: photosensitivity warning: "), std::string::npos) << k.Err();
  EXPECT_NE(k.Err().find("kelvoran: the show asks for the sound card's port: press 2 for music, Enter for none\n"),
            std::string::npos)
      << k.Err();
  x_->RequestClose(w);
  EXPECT_EQ(k.Wait(), 0) << k.Err();
  const std::string scenes = Slurp(dir_ / "scenes.txt");
  EXPECT_NE(scenes.find(" TitleCards"), std::string::npos) << scenes;
  EXPECT_EQ(scenes.find(" SpaceAge"), std::string::npos) << scenes;
  EXPECT_NE(scenes.find(" Shutdown"), std::string::npos) << scenes;
  const std::string err = k.Err();
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  const std::size_t notice = err.find("kelvoran: no audio");
  ASSERT_NE(notice, std::string::npos) << err;
  EXPECT_EQ(err.find("kelvoran: no audio", notice + 1), std::string::npos) << err;
}

// Picture and sound as a viewer gets them: the window's sound goes to a real sound server (a
// PulseAudio null sink, which plays at a sound card's pace), and what the sink plays is recorded,
// each frame with the wall time it was played at; meanwhile the window's pixels are read about
// every millisecond. Scene 3 flashes pictures of different brightness every 57 to 71 ms, in
// random order: the brightness the window showed over time, against the brightness of the frame
// of the emulated time that was being heard, lines up at one offset, which is how long after its
// sound each picture went up. The show is paused once first, as a viewer may.
TEST_F(RealWindow, EachPictureGoesUpWithItsSoundAsHeard) {
  if (!sound::Server::Installed())
    GTEST_SKIP() << "pulseaudio or parec is missing (scripts/packages.txt installs both)";
  ASSERT_TRUE(x_->ok());
  // The server's socket needs a short path.
  char tmpl[] = "/tmp/kv-sound-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path sound_dir = tmpl;
  struct Remove {
    fs::path dir;
    ~Remove() { fs::remove_all(dir); }
  } remove{sound_dir};
  sound::Server server(sound_dir);
  ASSERT_TRUE(server.ready()) << server.log();
  sound::Capture capture(server, dir_ / "parec.txt");

  constexpr double kEnd = 38.5;  // seconds of emulated time; scene 3 starts at 32.2
  const std::vector<std::string> args{"--from-scene", "3", "--max-seconds", "38.5"};
  std::vector<std::string> window_args = args;
  window_args.insert(window_args.end(), {"--wav", (dir_ / "window.wav").string()});
  std::vector<std::string> env = server.Environment();
  env.push_back("SDL_AUDIODRIVER=pulseaudio");
  Launched k(xvfb_->display(), window_args, dir_, env);
  const Window w = AwaitWindow(k.pid());
  ASSERT_NE(w, 0u) << k.Err();
  ASSERT_EQ(x_->Size(w), (std::pair{960, 720}));
  // Rows through the picture, which fills the 960x720 window: the middle of frame rows 25, 75,
  // 125 and 175, where the scaler blends nothing.
  const std::vector<int> rows{91, 271, 451, 631};
  struct Seen {
    std::int64_t wall;
    double luma;
  };
  std::vector<Seen> seen;
  // A second and a half into the scene the show is paused for half a second; what is measured is
  // what comes after it.
  std::int64_t resumed = 0;
  std::optional<Clock::time_point> live;
  const auto until = Clock::now() + kPatience;
  while (k.Running() && Clock::now() < until) {
    const double luma = x_->Luma(w, rows);
    if (luma >= 0) seen.push_back({sound::WallNs(), luma});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (resumed) continue;
    if (!live && k.Err().find("playing from here") != std::string::npos) live = Clock::now();
    if (!live || Clock::now() - *live < std::chrono::milliseconds(1500)) continue;
    Xdo("windowfocus --sync " + std::to_string(w));
    for (const char* says : {"kelvoran: paused", "kelvoran: going on"}) {
      Xdo("key Pause");
      ASSERT_TRUE(WaitUntil([&] { return k.Err().find(says) != std::string::npos; })) << k.Err();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    resumed = sound::WallNs() - 500'000'000;
  }
  ASSERT_EQ(k.Wait(), 124) << k.Err();
  capture.Finish();
  ASSERT_NE(resumed, 0);

  // The frames the window had to show, with the brightness of the same rows.
  struct Shown {
    pc::Nanos time;
    double luma;
  };
  struct Frames : host::FrontEnd {
    std::vector<Shown> shown;
    void OnFrame(const pc::vga::Frame& f) override {
      double sum = 0;
      for (int yw : {91, 271, 451, 631}) {
        const std::uint32_t* row = &f.pixels[static_cast<std::size_t>(yw * f.height / 720) * f.width];
        for (int x = 0; x < f.width; ++x)
          sum += 0.299 * ((row[x] >> 16) & 0xFF) + 0.587 * ((row[x] >> 8) & 0xFF) + 0.114 * (row[x] & 0xFF);
      }
      shown.push_back({f.time_ns, sum / (4.0 * f.width)});
    }
    bool WantsAudio() const override { return false; }
  } frames;
  {
    std::vector<const char*> argv{"kelvoran", "--headless", "--data-dir", KV_TEST_DATA_DIR};
    for (const auto& a : args) argv.push_back(a.c_str());
    std::string error;
    const auto options = host::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
    ASSERT_TRUE(options) << error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::Run(*options, frames), host::kExitTimeLimit);
    testing::internal::GetCapturedStderr();
  }
  ASSERT_FALSE(frames.shown.empty());
  auto luma_at = [&](double t) {
    auto it = std::upper_bound(frames.shown.begin(), frames.shown.end(), t,
                               [](double v, const Shown& s) { return v < static_cast<double>(s.time) / 1e9; });
    return it == frames.shown.begin() ? -1.0 : std::prev(it)->luma;
  };

  // Where the window's sound lies in the capture, found every quarter second by its samples
  // (the sink passes them unchanged), from a second after the scene started; most of it must be
  // there (what the server skips while it starts up, or a queue skipping ahead, is not).
  const std::string wav = Slurp(dir_ / "window.wav");
  ASSERT_GT(wav.size(), 44u);
  std::vector<std::int16_t> sound((wav.size() - 44) / 2);
  std::memcpy(sound.data(), wav.data() + 44, sound.size() * 2);
  const double start = frames.shown.front().time / 1e9;
  std::vector<std::size_t> at;
  for (double t = start + 1.0; t < kEnd - 0.5; t += 0.25) at.push_back(static_cast<std::size_t>(t * sound::kRate));
  const std::vector<std::int64_t> where = sound::Locate(capture.samples(), sound, at);
  ASSERT_GE(capture.frames(), static_cast<std::size_t>(kEnd - start) * sound::kRate / 2) << Slurp(dir_ / "parec.txt");
  // The emulated time heard at wall time `wall`, where the capture runs on unbroken between two
  // places found (NaN elsewhere).
  auto heard_at = [&](std::int64_t wall) {
    const double k = static_cast<double>(wall - capture.start_ns()) * sound::kRate / 1e9;
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
      if (where[i] < 0 || where[i + 1] < 0 || where[i + 1] - where[i] != static_cast<std::int64_t>(at[i + 1] - at[i]))
        continue;
      if (k >= static_cast<double>(where[i]) && k < static_cast<double>(where[i + 1]))
        return (static_cast<double>(at[i]) + k - static_cast<double>(where[i])) / sound::kRate;
    }
    return std::nan("");
  };
  int found = 0;
  for (std::int64_t x : where) found += x >= 0;
  std::string places;
  for (std::size_t i = 0; i < at.size(); ++i)
    places += " " + std::to_string(at[i]) + "@" + (where[i] < 0 ? std::string("-") : std::to_string(where[i]));
  ASSERT_GE(found, static_cast<int>(at.size()) / 2) << "the window's sound is not in the capture:" << places;

  // How far the window's brightness is from that of the frame heard `offset` ms before.
  auto mismatch = [&](int offset_ms) {
    double sum = 0;
    long n = 0;
    for (const Seen& s : seen) {
      if (s.wall < resumed + 300'000'000) continue;
      const double t = heard_at(s.wall - std::int64_t{offset_ms} * 1'000'000);
      if (std::isnan(t)) continue;
      const double want = luma_at(t);
      if (want < 0) continue;
      sum += std::abs(s.luma - want);
      ++n;
    }
    return n > 500 ? sum / static_cast<double>(n) : 1e9;
  };
  int best = -300;
  std::vector<double> costs;
  for (int offset = -300; offset <= 300; ++offset) {
    costs.push_back(mismatch(offset));
    if (costs.back() < costs[static_cast<std::size_t>(best + 300)]) best = offset;
  }
  std::vector<double> sorted = costs;
  std::sort(sorted.begin(), sorted.end());
  const double at_best = costs[static_cast<std::size_t>(best + 300)], typical = sorted[sorted.size() / 2];
  std::printf(
      "the window's pictures go up %d ms after their sound as heard (%zu looks at the window; brightness "
      "%.1f off there, %.1f at a typical offset)\n",
      best, seen.size(), at_best, typical);
  // The match is unmistakable: far better than at other offsets.
  EXPECT_LT(at_best, typical / 3);
  EXPECT_LE(std::abs(best), 20);
}

}  // namespace

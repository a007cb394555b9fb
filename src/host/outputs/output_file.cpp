// The output policy: temporaries beside regular targets, straight writes to everything else, and
// the interrupt that removes what is unfinished.
#include "host/outputs/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/outputs/text.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Temporaries, in fixed slots a signal handler can read: a slot is in use while its first byte
// is not 0.
constexpr std::size_t kSlots = 64;
constexpr std::size_t kPathBytes = 4096;
std::array<std::array<char, kPathBytes>, kSlots> g_temporaries{};

volatile sig_atomic_t g_interrupts = 0;

void OnInterrupt(int) {
  const bool first = g_interrupts == 0;
  g_interrupts = 1;
  if (first) return;
  for (const auto& slot : g_temporaries) {
    if (slot[0] != '\0') ::unlink(slot.data());
  }
  ::_exit(130);
}

std::string Reason() { return std::strerror(errno); }

// The descriptor /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N names, or -1.
int OwnDescriptor(const std::string& name) {
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
    int fd = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9' || fd > 100000) return -1;
      fd = fd * 10 + (name[i] - '0');
    }
    return fd;
  }
  return -1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Opens a FIFO for writing once a reader has it open: tried without blocking until `wait` has
// passed or an interrupt comes. The descriptor (blocking again), or -1 with a reason.
int OpenFifo(const fs::path& path, std::chrono::milliseconds wait, std::string& reason) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) {
      reason = Reason();
      return -1;
    }
    if (Interrupted()) {
      reason = "interrupted while waiting for a reader";
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      char text[64];
      std::snprintf(text, sizeof text, "a FIFO with no reader after %g s", static_cast<double>(wait.count()) / 1000);
      reason = text;
      return -1;
    }
    const timespec step{0, 20'000'000};
    ::nanosleep(&step, nullptr);
  }
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(sig, &action, nullptr);
    sigaddset(&mask, sig);
  }
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  // A pipe or FIFO whose reader left fails the write (EPIPE), which the output reports, instead
  // of ending the process with nothing said and the temporaries left behind.
  signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return g_interrupts != 0; }

void ClearInterrupt() { g_interrupts = 0; }

void RememberTemporary(const fs::path& path) {
  const std::string s = path.string();
  if (s.empty() || s.size() >= kPathBytes) return;
  for (auto& slot : g_temporaries) {
    if (slot[0] != '\0' && s == slot.data()) return;
  }
  for (auto& slot : g_temporaries) {
    if (slot[0] == '\0') {
      // The name first, then its first byte: a handler never sees half a name.
      std::memcpy(slot.data() + 1, s.data() + 1, s.size() - 1);
      slot[s.size()] = '\0';
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slot[0] = s[0];
      return;
    }
  }
}

void ForgetTemporary(const fs::path& path) {
  const std::string s = path.string();
  for (auto& slot : g_temporaries) {
    if (slot[0] != '\0' && s == slot.data()) slot[0] = '\0';
  }
}

fs::path ResolvedTarget(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // Links are followed by hand too, so that a link to a file not yet made leads to that file.
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec) resolved = p.lexically_normal();
  return resolved;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  if (ResolvedTarget(a) == ResolvedTarget(b)) return true;
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

OutputFile::~OutputFile() { Discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    given_ = std::move(other.given_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    file_ = other.file_;
    direct_ = other.direct_;
    fifo_ = other.fifo_;
    other.file_ = nullptr;
    other.temporary_.clear();
  }
  return *this;
}

OutputPlan PlanOutput(const fs::path& path) {
  OutputPlan plan;
  // A name for one of this process's descriptors (/dev/stdout, /proc/self/fd/N) is written as
  // given: what it leads to is a stream of this process, never a file to replace.
  std::error_code ec;
  const std::string absolute = fs::absolute(path, ec).lexically_normal().string();
  const bool own = OwnDescriptor(absolute) >= 0;
  plan.target = own ? fs::path(absolute) : ResolvedTarget(path);
  struct stat st {};
  plan.exists = ::stat(plan.target.c_str(), &st) == 0;
  if (!plan.exists && errno != ENOENT) plan.error = Reason();
  plan.directory = plan.exists && S_ISDIR(st.st_mode);
  plan.fifo = plan.exists && S_ISFIFO(st.st_mode);
  plan.direct = plan.exists && !plan.directory && (!S_ISREG(st.st_mode) || own);
  return plan;
}

fs::path TemporaryFor(const fs::path& target, const std::string& suffix) {
  const std::string name = target.filename().string();
  const std::string tail = "." + std::to_string(::getpid()) + suffix;
  if (1 + name.size() + tail.size() <= NAME_MAX) return target.parent_path() / ("." + name + tail);
  // FNV-1a of the whole name keeps two long names that share their start apart.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[18];
  std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(hash));
  const std::size_t keep = NAME_MAX - 1 - std::strlen(hex) - tail.size();
  return target.parent_path() / ("." + name.substr(0, keep) + hex + tail);
}

void KeepPermissions(const fs::path& target, const fs::path& temporary) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(temporary.c_str(), st.st_mode & 07777);
}

bool OpensAs(const fs::path& output, const fs::path& dir, std::string_view name) {
  const std::string want = Lower(std::string(name));
  const fs::path target = ResolvedTarget(output);
  const fs::path place = ResolvedTarget(dir.empty() ? fs::path(".") : dir);
  if (target.parent_path() == place && Lower(target.filename().string()) == want) return true;
  std::error_code ec;
  for (fs::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec)) {
    if (Lower(it->path().filename().string()) == want && SameFile(output, it->path())) return true;
  }
  return false;
}

bool OutputFile::Open(const fs::path& path, std::string& error, std::chrono::milliseconds reader_wait) {
  Discard();
  given_ = path;
  const OutputPlan plan = PlanOutput(path);
  target_ = plan.target;
  direct_ = plan.direct;
  fifo_ = plan.fifo;
  if (!plan.error.empty()) {
    error = Shown(path.string()) + ": cannot write (" + plan.error + ")";
    return false;
  }
  if (plan.directory) {
    error = Shown(path.string()) + ": is a directory";
    return false;
  }
  if (fifo_ && OwnDescriptor(target_.string()) < 0) {
    // Opened once and kept: its reader sees one stream, from start-up to the end.
    std::string reason;
    const int fd = OpenFifo(target_, reader_wait, reason);
    file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file_) {
      if (fd >= 0) ::close(fd);
      error = Shown(path.string()) + ": cannot write (" + (fd >= 0 ? Reason() : reason) + ")";
      return false;
    }
    return true;
  }
  if (direct_) {
    // A device: written straight, never replaced. A name for one of this process's own
    // descriptors shares it (and its file offset) rather than opening the file again.
    const int fd = OwnDescriptor(target_.string());
    file_ = fd >= 0 ? ::fdopen(::dup(fd), "wb") : std::fopen(target_.c_str(), "wb");
    if (!file_) {
      error = Shown(path.string()) + ": cannot write (" + Reason() + ")";
      return false;
    }
    return true;
  }
  temporary_ = TemporaryFor(target_);
  RememberTemporary(temporary_);
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_) {
    error = Shown(path.string()) + ": cannot write (" + Reason() + ")";
    ForgetTemporary(temporary_);
    temporary_.clear();
    return false;
  }
  // A replaced file keeps its permissions.
  KeepPermissions(target_, temporary_);
  return true;
}

std::string OutputFile::shown() const { return Shown(given_.string()); }

bool OutputFile::seekable() const { return file_ && std::fseek(file_, 0, SEEK_CUR) == 0 && !direct_; }

bool OutputFile::Commit(std::string& error) {
  if (!file_) {
    error = Shown(given_.string()) + ": not open";
    return false;
  }
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  const int saved = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    errno = written ? errno : saved;
    error = "writing " + Shown(given_.string()) + " failed (" + Reason() + ")";
    Discard();
    return false;
  }
  if (!direct_) {
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
      error = Shown(given_.string()) + ": cannot move into place (" + ec.message() + ")";
      Discard();
      return false;
    }
    ForgetTemporary(temporary_);
    temporary_.clear();
  }
  return true;
}

void OutputFile::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    ForgetTemporary(temporary_);
    temporary_.clear();
  }
}

}  // namespace host

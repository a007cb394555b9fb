// How the launcher writes every file it is asked for. Each output is opened at start-up, so that
// one that cannot be written stops the run before it begins; a regular file (or a new one),
// wherever it is, is written under a temporary name beside it and renamed into place only when
// every write and the close succeeded, so a failure or an interrupt leaves what was there; a name
// that exists and is not a regular file (a device such as /dev/null, a FIFO) and a name for one of
// this process's descriptors (/dev/stdout, /proc/self/fd/N) are written straight; a symbolic link
// is followed and the file it names is written, the link kept. A FIFO is opened once, when a
// reader has it open, and kept.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// SIGINT, SIGTERM and SIGHUP from here on end the run at its next step (Interrupted() turns
// true); a second one removes every temporary output at once and exits with 130. The signals
// are unblocked, so that one sent while the process started (and held back until then) ends the
// run too. An interrupt stays noted until ClearInterrupt, once its run has ended.
void CatchInterrupts();
bool Interrupted();
void ClearInterrupt();

// Registers a temporary file to be removed by a second interrupt; Forget when it is gone or in
// place. Safe to call with the same path twice.
void RememberTemporary(const std::filesystem::path& path);
void ForgetTemporary(const std::filesystem::path& path);

// Where an output goes and how: `target` is the file written (symbolic links followed), `direct`
// says it is written straight rather than through a temporary beside it.
struct OutputPlan {
  std::filesystem::path target;
  bool direct = false;
  bool exists = false;
  bool directory = false;
  bool fifo = false;
  // Why the path can be neither read nor made (a loop of links, a search permission denied);
  // empty when it can be written.
  std::string error;
};
OutputPlan PlanOutput(const std::filesystem::path& path);
// The temporary name beside `target` that this process writes it under: .NAME.PID.part, or,
// where that would be longer than a file name may be, the start of NAME and a hash of all of it.
std::filesystem::path TemporaryFor(const std::filesystem::path& target, const std::string& suffix = ".part");
// Gives a temporary the permissions of the regular file it replaces (none when there is none).
void KeepPermissions(const std::filesystem::path& target, const std::filesystem::path& temporary);

// How long opening a FIFO waits for a reader before the output is refused.
inline constexpr std::chrono::milliseconds kReaderWait{10'000};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Decides how `path` is written and opens it for writing (the temporary, or the target when
  // written straight). A FIFO is opened when a reader has it open, within `reader_wait`; an
  // interrupt ends the wait. False with a one-line reason.
  bool Open(const std::filesystem::path& path, std::string& error, std::chrono::milliseconds reader_wait = kReaderWait);
  bool is_open() const { return file_ != nullptr; }
  std::FILE* file() const { return file_; }
  // True when the target is written straight (it exists and is not a regular file).
  bool direct() const { return direct_; }
  bool fifo() const { return fifo_; }
  // True when the stream can seek (a regular file or a seekable device).
  bool seekable() const;
  const std::filesystem::path& path() const { return given_; }
  // The name it was opened by, as messages show it.
  std::string shown() const;

  // Flushes and closes, checking every write and the close, and renames the temporary into
  // place. False with a reason (the temporary removed, the target as it was).
  bool Commit(std::string& error);
  // Closes and removes the temporary; the target stays as it was.
  void Discard();

 private:
  std::filesystem::path given_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool direct_ = false;
  bool fifo_ = false;
};

// The file a path names, for telling whether two paths are one: symbolic links followed, the
// path made absolute and normal.
std::filesystem::path ResolvedTarget(const std::filesystem::path& path);
// True when both paths name one file: the same resolved path, or the same existing file (hard
// links included).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// True when a program that opens `name` in `dir` as the emulated DOS does (without case) could
// open `output`: it is one of the files there so named, or would be made there under such a name.
bool OpensAs(const std::filesystem::path& output, const std::filesystem::path& dir, std::string_view name);

}  // namespace host

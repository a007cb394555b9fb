// Runs a shell command for a test: its exit code and what it printed (stdout and stderr
// together).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ShellResult {
  int code = -1;
  std::string out;  // stdout and stderr together
};

inline ShellResult Shell(const std::string& command) {
  ShellResult r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, got);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

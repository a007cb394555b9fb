// kelvoran: plays the show on its emulated PC.
#include <cstdio>
#include <string>

#include "host/frontend.h"
#include "host/options.h"
#include "host/run.h"

int main(int argc, char** argv) {
  std::string error;
  std::optional<host::Options> options = host::ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "kelvoran: %s\n%s", error.c_str(), host::Usage().c_str());
    return host::kExitUsage;
  }
  if (options->help) {
    std::fputs(host::Usage().c_str(), stdout);
    return 0;
  }
  host::FrontEnd headless;
  return host::Run(*options, headless);
}

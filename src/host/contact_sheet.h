// The contact sheet: one frame of every scene of a run on one PNG, each labelled with its
// number and name. For each scene the frames at 0.5, 1, 2, 4, ... seconds after its start are
// kept; the sheet shows the latest of them in the first half of the scene that has something to
// see (at least 5% of it not its most common colour), else the fullest of them, so a fade or the
// first speck of a zoom is not what represents a scene.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/screenshot.h"
#include "pc/clock.h"
#include "pc/vga/frame.h"

namespace host {

class ContactSheet {
 public:
  // Every scene start ("Shutdown" ends the last scene).
  void OnScene(std::string_view name, pc::Nanos now);
  void OnFrame(const pc::vga::Frame& frame);
  // Composes the sheet of the scenes seen so far (the last one ends at end_ns) and writes it.
  // False with a reason in `error`, also when no scene started.
  bool Write(OutputFile& out, pc::Nanos end_ns, std::string& error);
  // The composed sheet (for tests), or an empty image when no scene started.
  Image Compose(pc::Nanos end_ns) const;

  std::size_t scenes() const { return scenes_.size(); }

 private:
  struct Sample {
    pc::Nanos offset;
    pc::vga::Frame frame;
  };
  struct Scene {
    std::string name;
    pc::Nanos start;
    std::vector<Sample> samples;
  };
  const pc::vga::Frame* Choose(const Scene& scene, pc::Nanos end) const;

  std::vector<Scene> scenes_;
  pc::Nanos next_offset_ = 0;
  bool ended_ = false;
};

// "TitleCards" -> "Title cards".
std::string SceneTitle(std::string_view procedure_name);

}  // namespace host

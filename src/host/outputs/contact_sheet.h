// The contact sheet: one frame of every scene of a run on one PNG, each labelled with its
// number and name. Every quarter second of a scene the frame on screen is scored by what there
// is to see, and the sheet shows the scene's best: shapes (edges that survive a coarse view, so
// film grain and plain noise count for little), colours (how many distinct ones the coarse view
// holds) and captions (a band of rows or columns much busier with sharp strokes than the rest). A frame
// that is nearly one colour (a fade, the first speck of a zoom) scores next to nothing. A frame
// the next refresh still shows (in the same colours or others) is preferred to one that passes
// at once: a torn frame, a flash, a frame of a dissolve or a drip.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/outputs/output.h"
#include "host/outputs/output_file.h"
#include "host/outputs/screenshot.h"
#include "pc/clock.h"
#include "pc/vga/frame.h"

namespace host {

class ContactSheet final : public Output {
 public:
  // False with a reason in `error` when the file cannot be written (see OutputFile).
  bool Open(const std::filesystem::path& file, std::string& error) { return out_.Open(file, error); }
  // Every scene start ("Shutdown" ends the last scene).
  void OnScene(std::string_view name, pc::Nanos now) override;
  bool WantsFrames() const override { return true; }
  void OnFrame(const pc::vga::Frame& frame) override;
  // Composes the sheet of the scenes seen so far and puts it in place. False with a reason in
  // `error`, also when no scene started.
  bool Finish(pc::Nanos end, std::string& error) override;
  void Discard() override { out_.Discard(); }
  std::string Files() const override { return out_.shown(); }
  // The composed sheet (for tests), or an empty image when no scene started.
  Image Compose() const;

  std::size_t scenes() const { return scenes_.size(); }

 private:
  struct Choice {
    bool chosen = false;
    double score = 0;
    pc::vga::Frame frame;
  };
  struct Scene {
    std::string name;
    pc::Nanos start;
    Choice any;     // the best sample
    Choice steady;  // the best sample the next refresh still showed
    void Consider(const pc::vga::Frame& frame, double score, bool held);
    const Choice& Best() const;
  };

  void TakePending();

  OutputFile out_;
  std::vector<Scene> scenes_;
  pc::Nanos next_offset_ = 0;
  // The latest sample, judged when the next refresh shows whether it was held.
  bool pending_ = false;
  std::size_t pending_scene_ = 0;
  double pending_score_ = 0;
  pc::vga::Frame pending_frame_;
  bool ended_ = false;
};

// How telling a frame is, as the sheet chooses (higher is better; 0 for an empty frame).
double Telling(const pc::vga::Frame& frame);

// "TitleCards" -> "Title cards".
std::string SceneTitle(std::string_view procedure_name);

}  // namespace host

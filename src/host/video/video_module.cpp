// The video module's entry: the recorder (x264 and AAC through FFmpeg's libraries).
#include "host/run/modules.h"
#include "host/video/recorder.h"

extern "C" const KvModuleEntry* kelvoran_video_module() {
  static const KvModuleEntry entry{host::kModuleVersion, {nullptr, &host::NewRecorder}};
  return &entry;
}

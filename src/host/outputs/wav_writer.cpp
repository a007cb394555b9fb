/*
 * Streams sound to a WAV file whose length is known only at the end. Open writes a provisional
 * header, OnAudio appends samples behind it and counts the frames, and Finish pads with silence,
 * rewrites the header where the stream can seek, and commits. A failed write only sets a flag,
 * which Finish turns into an error and a discarded file.
 */
#include "host/outputs/wav_writer.h"

#include <algorithm>
#include <vector>

#include "host/outputs/output.h"

namespace host {

namespace {
// Lowest byte first, as WAV requires, whatever the host's byte order.
void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
}  // namespace

bool WavWriter::Open(const std::string& path, std::string& error) {
  if (!out_.Open(path, error)) return false;
  frames_ = 0;
  failed_ = false;
  WriteHeader(false);
  return true;
}

// Before the end the sizes are not known: a stream that cannot seek back keeps the largest ones,
// which players read as "to the end of the stream".
void WavWriter::WriteHeader(bool final) {
  unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0,   0,   0, 0, 0, 0,
                         0,   0,   0,   0,   0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  // A data chunk above 4 GB can't be described; clamp (over six hours of sound).
  const std::uint64_t bytes64 = final || out_.seekable() ? frames_ * 4 : 0xFFFFFFFFu;
  // The limit is 0xFFFFFFFF less 36, so the sum on the next line cannot wrap. One second, 44100
  // frames, gives 176400 here and 176436 there.
  const auto bytes = static_cast<std::uint32_t>(bytes64 > 0xFFFFFFDBu ? 0xFFFFFFDBu : bytes64);
  Put32(h + 4, 36 + bytes);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);
  Put32(h + 24, kAudioRate);
  Put32(h + 28, kAudioRate * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  Put32(h + 40, bytes);
  std::FILE* f = out_.file();
  const bool seek = out_.seekable();
  // The header is overwritten at the start, then the position returns to the end so that samples
  // are appended after it.
  if ((seek && std::fseek(f, 0, SEEK_SET) != 0) || std::fwrite(h, 1, sizeof h, f) != sizeof h ||
      (seek && std::fseek(f, 0, SEEK_END) != 0)) {
    failed_ = true;
  }
}

void WavWriter::OnAudio(const std::int16_t* stereo, std::size_t frames) {
  if (!out_.is_open() || frames == 0) return;
  std::vector<unsigned char> buf(frames * 4);
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    Put16(&buf[2 * i], static_cast<std::uint16_t>(stereo[i]));
  }
  if (std::fwrite(buf.data(), 1, buf.size(), out_.file()) != buf.size()) failed_ = true;
  // Counted even when the write failed, so the padding loop in Finish still reaches its target and
  // ends.
  frames_ += frames;
}

bool WavWriter::Finish(pc::Nanos now, std::string& error) {
  if (!out_.is_open()) {
    error = "no WAV file open";
    return false;
  }
  const std::uint64_t target = AudioFramesBefore(now);
  std::vector<std::int16_t> zeros(2 * 4096, 0);
  // Silence goes through OnAudio in blocks of at most 4096 frames: 9000 missing frames become
  // 4096, 4096 and 808. Nothing is cut when there are already enough.
  while (frames_ < target) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(target - frames_, 4096));
    OnAudio(zeros.data(), n);
  }
  // Must follow the padding, which changes frames_, and precede the check of failed_, which this
  // write can set.
  if (out_.seekable()) WriteHeader(true);
  if (failed_) {
    error = "writing " + out_.shown() + " failed";
    out_.Discard();
    return false;
  }
  return out_.Commit(error);
}

void WavWriter::Discard() { out_.Discard(); }

}  // namespace host

/*
 * Lays out a WAV file in memory order and sends it through one of two sinks, chosen by the
 * destination. WriteChunks is a template over the sink, which must offer Open, Write and Commit,
 * called in that order, each returning false and setting a reason on failure. A work file that was
 * opened but not committed is removed again.
 */
#include "audio/riff_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file_output.h"
#include "base/system_calls.h"

namespace audio {
namespace {

// A chunk's identifier and its size, little-endian.
void AppendChunkHeader(std::vector<uint8_t>& bytes, const char (&id)[5], uint32_t size) {
  bytes.insert(bytes.end(), id, id + 4);
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(size >> (8 * i)));
}

// A work file: O_NOFOLLOW, so a link planted under its name is not followed; 0600, so the
// user's recordings stay the user's.
class WorkFileSink {
 public:
  bool Open(const std::string& path, std::string& error) {
    m_path = path;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) error = base::PathReason(path, errno);
    return m_fd >= 0;
  }
  bool Write(const void* bytes, size_t count, std::string& error) {
    const int failure = base::WriteAll(m_fd, bytes, count);
    if (failure != 0) error = base::PathReason(m_path, failure);
    return failure == 0;
  }
  bool Commit(std::string& error) {
    const int fd = m_fd;
    // Cleared before closing, so the destructor neither closes the descriptor a second time nor
    // removes a committed file.
    m_fd = -1;
    if (::close(fd) == 0) return true;
    error = base::PathReason(m_path, errno);
    ::unlink(m_path.c_str());
    return false;
  }
  ~WorkFileSink() {
    if (m_fd < 0) return;
    ::close(m_fd);
    ::unlink(m_path.c_str());
  }

 private:
  std::string m_path;
  int m_fd = -1;
};

template <typename Sink>
bool WriteChunks(Sink& sink, const std::string& path, std::span<const uint8_t> format,
                 std::span<const uint8_t> samples, std::string& error) {
  const uint64_t formatPadded = format.size() + (format.size() & 1u);
  const uint64_t samplesPadded = samples.size() + (samples.size() & 1u);
  // Counts what follows the RIFF size field: 4 bytes for WAVE, 8 for each chunk header, and the
  // padded data. A 16-byte format with 5 sample bytes gives 4 + 8 + 16 + 8 + 6 = 42.
  const uint64_t riffSize = 4 + 8 + formatPadded + 8 + samplesPadded;
  // Checked before the sink opens, so a refusal touches no file; it also keeps the 32-bit casts
  // below lossless.
  if (riffSize > UINT32_MAX) {
    error = base::ShownPath(path) + ": more samples than a WAV file holds";
    return false;
  }
  // Everything before the samples goes out in one write, the samples in another.
  std::vector<uint8_t> head;
  AppendChunkHeader(head, "RIFF", uint32_t(riffSize));
  head.insert(head.end(), {'W', 'A', 'V', 'E'});
  AppendChunkHeader(head, "fmt ", uint32_t(format.size()));
  head.insert(head.end(), format.begin(), format.end());
  if (format.size() % 2 != 0) head.push_back(0);
  // The declared size leaves out the pad byte, which only the RIFF size counts.
  AppendChunkHeader(head, "data", uint32_t(samples.size()));
  const uint8_t pad = 0;
  // The first failure ends the chain, so Commit runs only after every write has succeeded.
  return sink.Open(path, error) && sink.Write(head.data(), head.size(), error) &&
         sink.Write(samples.data(), samples.size(), error) &&
         (samples.size() % 2 == 0 || sink.Write(&pad, 1, error)) && sink.Commit(error);
}

}  // namespace

bool WritePlainWave(const std::string& path, std::span<const uint8_t> format,
                    std::span<const uint8_t> samples, WaveDestination destination,
                    std::string* error) {
  std::string reason;
  bool written = false;
  if (destination == WaveDestination::WorkFile) {
    WorkFileSink sink;
    written = WriteChunks(sink, path, format, samples, reason);
  } else {
    base::FileOutput sink;
    written = WriteChunks(sink, path, format, samples, reason);
  }
  if (!written && error != nullptr) *error = reason;
  return written;
}

}  // namespace audio

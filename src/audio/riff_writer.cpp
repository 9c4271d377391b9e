#include "audio/riff_writer.h"

#include <cstdio>
#include <memory>

namespace audio {
namespace {

void PutLittleEndian32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool WritePlainWave(const std::string& path, std::span<const uint8_t> format,
                    std::span<const uint8_t> samples) {
  const uint64_t formatPadded = format.size() + (format.size() & 1u);
  const uint64_t samplesPadded = samples.size() + (samples.size() & 1u);
  const uint64_t riffSize = 4 + 8 + formatPadded + 8 + samplesPadded;
  if (riffSize > UINT32_MAX) return false;

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;

  uint8_t riffHeader[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  PutLittleEndian32(riffHeader + 4, uint32_t(riffSize));
  uint8_t formatHeader[8] = {'f', 'm', 't', ' ', 0, 0, 0, 0};
  PutLittleEndian32(formatHeader + 4, uint32_t(format.size()));
  uint8_t dataHeader[8] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
  PutLittleEndian32(dataHeader + 4, uint32_t(samples.size()));
  const uint8_t pad = 0;

  std::FILE* out = file.get();
  // An empty piece has no buffer (a null pointer), which fwrite must not be given.
  auto put = [out](const uint8_t* bytes, size_t count) {
    return count == 0 || std::fwrite(bytes, 1, count, out) == count;
  };
  bool ok = put(riffHeader, sizeof riffHeader) && put(formatHeader, sizeof formatHeader) &&
            put(format.data(), format.size()) && (format.size() % 2 == 0 || put(&pad, 1)) &&
            put(dataHeader, sizeof dataHeader) && put(samples.data(), samples.size()) &&
            (samples.size() % 2 == 0 || put(&pad, 1));
  ok = (std::fclose(file.release()) == 0) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace audio

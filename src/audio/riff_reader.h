#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/input_file.h"

namespace audio {

// Four-character chunk identifiers as they lie in the file ('fmt ' reads f, m, t, space).
constexpr uint32_t FourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
         uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

struct ChunkInfo {
  uint32_t id = 0;
  uint32_t size = 0;        // declared size of the chunk's data
  uint32_t formType = 0;    // RIFF and LIST only
  uint64_t dataOffset = 0;  // file offset of the chunk's data (after the form type for RIFF)
};

// Walks the chunks of a RIFF file on disk. Every search stays inside the parent chunk and the
// real file: a chunk whose declared size runs past the end of the file ends the search instead
// of sending it past the end, so a lying size can neither loop nor make a reader allocate.
class RiffReader {
 public:
  // A regular file only, found out without blocking; reason, when given, receives why not.
  bool Open(const std::string& path, std::string* reason = nullptr);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }
  uint64_t FileSize() const { return m_fileSize; }
  uint64_t Position() const { return m_position; }

  // From the current position, find the first top-level RIFF form of the given type and step
  // into it (positioned after its form type).
  bool DescendRiff(uint32_t formType, ChunkInfo& riff);
  // From the current position inside parent, find the first chunk with the given id and step
  // into its data.
  bool DescendChunk(const ChunkInfo& parent, uint32_t id, ChunkInfo& chunk);
  // Step past the chunk's data and its pad byte (chunks of odd size are followed by one).
  void Ascend(const ChunkInfo& chunk);
  // Reads up to count bytes from the current position; returns how many arrived.
  size_t Read(void* destination, size_t count);
  // Bytes of the file from the current position to its end.
  uint64_t Remaining() const { return m_position < m_fileSize ? m_fileSize - m_position : 0; }

 private:
  bool ReadHeader(uint64_t offset, uint64_t end, ChunkInfo& chunk);

  base::UniqueFile m_file;
  uint64_t m_fileSize = 0;
  uint64_t m_position = 0;
};

}  // namespace audio

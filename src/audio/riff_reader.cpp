/*
 * Walks RIFF chunks by file offset. m_position is the cursor the public calls share, and reads
 * seek to their offset first, so the stream's own position carries nothing from one call to the
 * next. A successful descend moves the cursor into the chunk; a failed one leaves it, so another
 * id can be sought from the same place. After reading a chunk, ascend from it before seeking the
 * next.
 */
#include "audio/riff_reader.h"

#include <sys/stat.h>

namespace audio {
namespace {

constexpr uint64_t kChunkHeaderSize = 8;

uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

// The sum is 64-bit, so a declared size near 4 GiB cannot wrap. Data at offset 20 with size 5 ends
// at 26, pad byte included.
uint64_t PaddedEnd(const ChunkInfo& chunk) {
  return chunk.dataOffset + chunk.size + (chunk.size & 1u);
}

}  // namespace

bool RiffReader::Open(const std::string& path, std::string* reason) {
  // Closing first means a failed open leaves the reader closed, not on the previous file.
  Close();
  std::string why;
  m_file = base::OpenRegularFile(path, why);
  if (!m_file) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  m_fileSize = base::FileSize(m_file.get());
  m_position = 0;
  return true;
}

void RiffReader::Close() {
  m_file.reset();
  m_fileSize = 0;
  m_position = 0;
}

bool RiffReader::ReadHeader(uint64_t offset, uint64_t end, ChunkInfo& chunk) {
  if (offset + kChunkHeaderSize > end) return false;
  if (std::fseek(m_file.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
  uint8_t header[kChunkHeaderSize];
  if (std::fread(header, 1, sizeof header, m_file.get()) != sizeof header) return false;
  chunk.id = LittleEndian32(header);
  chunk.size = LittleEndian32(header + 4);
  chunk.formType = 0;
  chunk.dataOffset = offset + kChunkHeaderSize;
  return true;
}

bool RiffReader::DescendRiff(uint32_t formType, ChunkInfo& riff) {
  if (!IsOpen()) return false;
  uint64_t offset = m_position;
  ChunkInfo chunk;
  while (ReadHeader(offset, m_fileSize, chunk)) {
    if (chunk.id == FourCC("RIFF") && chunk.size >= 4 && chunk.dataOffset + 4 <= m_fileSize) {
      uint8_t type[4];
      // ReadHeader left the stream at the chunk's data, so no seek is needed here.
      if (std::fread(type, 1, 4, m_file.get()) != 4) return false;
      if (LittleEndian32(type) == formType) {
        chunk.formType = formType;
        riff = chunk;
        m_position = chunk.dataOffset + 4;
        return true;
      }
    }
    // A RIFF chunk of another form type is stepped over whole. Each step moves on by at least the
    // 8 header bytes, so the search ends.
    offset = PaddedEnd(chunk);
  }
  return false;
}

bool RiffReader::DescendChunk(const ChunkInfo& parent, uint32_t id, ChunkInfo& chunk) {
  if (!IsOpen()) return false;
  const uint64_t parentEnd = parent.dataOffset + parent.size;
  const uint64_t end = parentEnd < m_fileSize ? parentEnd : m_fileSize;
  uint64_t offset = m_position;
  ChunkInfo candidate;
  while (ReadHeader(offset, end, candidate)) {
    if (candidate.id == id) {
      chunk = candidate;
      m_position = candidate.dataOffset;
      return true;
    }
    offset = PaddedEnd(candidate);
  }
  return false;
}

void RiffReader::Ascend(const ChunkInfo& chunk) { m_position = PaddedEnd(chunk); }

size_t RiffReader::Read(void* destination, size_t count) {
  // Only the file's end limits a read, not the chunk's: the caller keeps count within the chunk's
  // size.
  if (!IsOpen() || count == 0 || m_position >= m_fileSize) return 0;
  if (std::fseek(m_file.get(), static_cast<long>(m_position), SEEK_SET) != 0) return 0;
  const size_t got = std::fread(destination, 1, count, m_file.get());
  m_position += got;
  return got;
}

}  // namespace audio

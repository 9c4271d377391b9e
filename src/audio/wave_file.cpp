#include "audio/wave_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "audio/huge_pages.h"
#include "audio/resampler.h"
#include "audio/riff_writer.h"
#include "audio/sample16.h"
#include "base/text_format.h"

namespace audio {
namespace {

// Spare bytes kept after the samples, as the conversions expect.
constexpr size_t kSpareBytes = 5;

// Two 12-bit samples of 2048 (silence), packed.
constexpr uint8_t kSilenceBlock[3] = {0x00, 0x88, 0x00};

// The size step of message-sized buffers.
constexpr size_t kBufferStep = size_t{1} << 20;

// The piece of a stereo recording read at a time while its first channel is taken out.
constexpr size_t kStereoPieceBytes = size_t{1} << 17;

// Copies the first sample of each of `frames` two-sample frames at `from` to `to`: another
// buffer, or `from` itself or below it (writes trail reads). Through a block on the stack, each
// read whole before it is written, so that the copy runs on vectors: the compiler cannot tell
// that writes within one buffer never reach bytes not yet read.
template <size_t kSampleBytes>
void CopyFirstOfPairs(const uint8_t* from, size_t frames, uint8_t* to) {
  constexpr size_t kBlockItems = 1024;
  uint8_t block[kBlockItems * kSampleBytes];
  for (size_t first = 0; first < frames; first += kBlockItems) {
    const size_t count = std::min(kBlockItems, frames - first);
    const uint8_t* in = from + 2 * first * kSampleBytes;
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(block + i * kSampleBytes, in + 2 * i * kSampleBytes, kSampleBytes);
    }
    std::memcpy(to + first * kSampleBytes, block, count * kSampleBytes);
  }
}

void CopyFirstChannel(const uint8_t* from, size_t frames, size_t sampleBytes, uint8_t* to) {
  switch (sampleBytes) {
    case 1:
      return CopyFirstOfPairs<1>(from, frames, to);
    case 2:
      return CopyFirstOfPairs<2>(from, frames, to);
    case 3:
      return CopyFirstOfPairs<3>(from, frames, to);
    case 4:
      return CopyFirstOfPairs<4>(from, frames, to);
    default:
      for (size_t frame = 0; frame < frames; ++frame) {
        std::memmove(to + frame * sampleBytes, from + 2 * frame * sampleBytes, sampleBytes);
      }
  }
}

}  // namespace

CWaveFile::CWaveFile(ui::Prompter& prompter) : m_prompter(prompter) {}

void CWaveFile::Show(const char* text) const {
  m_prompter.ShowMessage(
      {text, kWaveFileCaption, ui::Icon::None, ui::Buttons::Ok, ui::Owner::None});
}

// Closes the reader too, so after a failed ParseChunks a new Open is needed before another try.
void CWaveFile::Fail(const char* text) {
  Show(text);
  m_hmmio.Close();
}

void CWaveFile::Reserve(size_t capacity) {
  // Message-sized buffers come in whole MiB: the copy of one recording is freed while the
  // conversions of the earlier ones are still held, and the next copy fits in the space it
  // leaves instead of faulting in fresh pages. Pages past the samples are never touched.
  if (capacity > kBufferStep) capacity = (capacity + kBufferStep - 1) / kBufferStep * kBufferStep;
  // Every byte is written before it is read; zero-filling megabytes first costs real time.
  m_pData = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  m_capacity = capacity;
  AdviseHugePages(m_pData.get(), capacity);
}

int CWaveFile::Open(const std::string& path, int /*flags: always read*/) {
  m_fileName = path;
  // A reused object must not report the reason of an earlier failed Open.
  m_openFailure.clear();
  if (!m_hmmio.Open(path, &m_openFailure)) {
    if (m_bExplainOpenFailure) Show(m_openFailure.c_str());
    Show(base::Format("Failed to open file specified for message %d.\nCheck file exists and it is "
                      "Uncompressed PCM.\n(check Help)",
                      m_messageNumber)
             .c_str());
    return 0;
  }
  return 1;
}

int CWaveFile::ParseChunks() {
  if (!m_hmmio.DescendRiff(FourCC("WAVE"), m_ckRiff)) {
    Fail("No embedded WAVE format within file.");
    return 0;
  }
  if (!m_hmmio.DescendChunk(m_ckRiff, FourCC("fmt "), m_ckChunk)) {
    Fail("File has NO 'FMT' chunk.");
    return 0;
  }
  // Only the first 18 bytes form the record; a longer chunk must still be wholly present.
  uint8_t record[WaveFormat::kRecordSize] = {};
  // A 16-byte chunk is read whole and leaves extraSize 0; of a 40-byte chunk 18 bytes are read,
  // and the file size test below covers the other 22.
  const size_t wanted = std::min<size_t>(m_ckChunk.size, sizeof record);
  const size_t got = m_hmmio.Read(record, wanted);
  if (got < wanted || m_hmmio.FileSize() < m_ckChunk.dataOffset + m_ckChunk.size) {
    Fail("ERROR: could not read 'FMT' chunk in file.");
    return 0;
  }
  m_format = WaveFormat::FromBytes({record, wanted});
  if (m_format.formatTag != kFormatTagPcm) {
    Fail("Waveform is compressed. Sorry.");
    return 0;
  }
  m_hmmio.Ascend(m_ckChunk);
  if (!m_hmmio.DescendChunk(m_ckRiff, FourCC("data"), m_ckChunk)) {
    Fail("File has no data chunk.");
    return 0;
  }
  // This is only the length the chunk claims; ReadData lowers it when fewer bytes arrive.
  m_dataLength = m_ckChunk.size;
  if (m_dataLength == 0) {
    Fail("The data chunk contains no data in file.");
    return 0;
  }
  return 1;
}

// Meaningful between ParseChunks and ReadData, while the reader stands at the samples: a chunk
// claiming 1000 bytes with 600 left in the file gives 600.
uint64_t CWaveFile::AvailableDataBytes() const {
  return std::min<uint64_t>(m_dataLength, m_hmmio.Remaining());
}

void CWaveFile::ReadData() {
  // The buffer is bounded by what the file really holds, whatever the chunk claims.
  const size_t available = size_t(std::min<uint64_t>(m_dataLength, m_hmmio.Remaining()));
  Reserve(available + kSpareBytes);
  const size_t got = m_hmmio.Read(m_pData.get(), available);
  // Compared with the claimed length, not with available, so a file cut short is reported even
  // when every byte present was read.
  if (got == m_dataLength) {
    m_dataReadOk = 1;
  } else {
    Show("Failed to read data chunk in file.");
    m_dataReadOk = 0;
    // Go on with the samples that did arrive.
    m_dataLength = uint32_t(got);
  }
  m_hmmio.Close();
}

void CWaveFile::ReadDataAsMono() {
  if (m_format.channels != 2) {
    ReadData();
    return;
  }
  // ReduceToMono after ReadData leaves, in the first half of the bytes read, the first sample of
  // every whole frame, and after those the bytes that lay there already (fewer than a sample).
  // So the first half is read in place and its frames moved down; the rest comes through a
  // small piece, the first samples of its frames copied in after them.
  const size_t sampleBytes = SampleBytes();
  const size_t frameBytes = 2 * sampleBytes;
  const size_t available = size_t(std::min<uint64_t>(m_dataLength, m_hmmio.Remaining()));
  const size_t half = available / 2;
  Reserve(half + kSpareBytes);
  uint8_t* bytes = m_pData.get();
  size_t got = m_hmmio.Read(bytes, half);
  size_t frames = got / frameBytes;
  CopyFirstChannel(bytes, frames, sampleBytes, bytes);
  if (got == half && got < available) {
    const auto piece = std::make_unique_for_overwrite<uint8_t[]>(kStereoPieceBytes);
    // The frame that starts in the first half and ends in the second.
    size_t carried = got - frames * frameBytes;
    std::memcpy(piece.get(), bytes + frames * frameBytes, carried);
    while (got < available) {
      const size_t arrived = m_hmmio.Read(piece.get() + carried,
                                          std::min(kStereoPieceBytes - carried, available - got));
      if (arrived == 0) break;
      got += arrived;
      const size_t whole = (carried + arrived) / frameBytes;
      CopyFirstChannel(piece.get(), whole, sampleBytes, bytes + frames * sampleBytes);
      frames += whole;
      carried = carried + arrived - whole * frameBytes;
      std::memmove(piece.get(), piece.get() + whole * frameBytes, carried);
    }
  }
  if (got == m_dataLength) {
    m_dataReadOk = 1;
  } else {
    Show("Failed to read data chunk in file.");
    m_dataReadOk = 0;
    m_dataLength = uint32_t(got);
  }
  m_hmmio.Close();
  HalveToMono();
}

// A channel count other than 1 or 2, or a width other than 8 or 16 bits, leaves that label's text
// as the caller passed it.
int CWaveFile::FormatInfo(std::string& channels, std::string& rate, std::string& bits,
                          std::string& samples) const {
  if (m_format.channels == 1) channels = "Mono";
  if (m_format.channels == 2) channels = "Stereo";
  rate = base::Format("%d samples/s", int(m_format.samplesPerSec));
  if (m_format.bitsPerSample == 8) bits = "8-bit";
  if (m_format.bitsPerSample == 16) bits = "16-bit";
  samples = base::Format("%d samples", int(m_dataLength / 2));
  return 1;
}

int CWaveFile::WriteWaveFile(const std::string& path, const uint8_t* data, uint32_t dataLength,
                             const uint8_t* format, uint32_t formatLength, std::string* error) {
  return WritePlainWave(path, {format, formatLength}, {data, dataLength}, WaveDestination::WorkFile,
                        error)
             ? 1
             : 0;
}

size_t CWaveFile::SampleBytes() const {
  return std::max<size_t>(1, (m_format.bitsPerSample + 7) / 8);
}

void CWaveFile::HalveToMono() {
  m_format.channels = 1;
  m_format.avgBytesPerSec /= 2;
  m_format.blockAlign /= 2;
  m_dataLength /= 2;
}

int CWaveFile::ReduceToMono() {
  if (m_format.channels != 2) return 0;
  const size_t sampleBytes = SampleBytes();
  CopyFirstChannel(m_pData.get(), m_dataLength / (2 * sampleBytes), sampleBytes, m_pData.get());
  HalveToMono();
  return 1;
}

int CWaveFile::RoundTo12Bits() {
  uint8_t* bytes = m_pData.get();
  // The count is taken once: the stores go through a byte pointer, which could alias it.
  const size_t samples = m_dataLength / 2;
  for (size_t i = 0; i < samples; ++i) {
    const int value = LoadSample16(bytes + 2 * i);
    StoreSample16(bytes + 2 * i, int16_t((value >= 32759 ? 32767 : value + 8) & ~0xF));
  }
  // A preview of the rounded sound beside the file, named "12-bit " + its file name.
  const std::filesystem::path source(m_fileName);
  const std::string preview =
      (source.parent_path() / ("12-bit " + source.filename().string())).string();
  const auto record = m_format.ToBytes();
  WriteWaveFile(preview, bytes, m_dataLength, record.data(), uint32_t(record.size()));
  return 1;
}

int CWaveFile::TrimToSamplePairs() {
  // Bit 1 of the byte count is set when the number of 16-bit samples is odd: 10 bytes, five
  // samples, become 8, while 12 bytes stay. PackTo12Bits takes four bytes at a time and relies on
  // this.
  if ((m_dataLength & 2u) == 0) return 0;
  m_dataLength -= 2;
  return 1;
}

int CWaveFile::PackTo12Bits() {
  if (m_dataLength == 0) {
    if (m_capacity < sizeof kSilenceBlock) Reserve(sizeof kSilenceBlock);
    std::memcpy(m_pData.get(), kSilenceBlock, sizeof kSilenceBlock);
    m_dataLength = sizeof kSilenceBlock;
    return -1;
  }
  // Offset binary 0..4095 (2048 = silence), two samples in three bytes; the low byte of each
  // sample first, the two high nibbles shared in the middle byte. In place: writes trail reads.
  uint8_t* bytes = m_pData.get();
  const size_t samples = m_dataLength / 2;
  for (size_t pair = 0; pair < samples / 2; ++pair) {
    const uint8_t* in = bytes + 4 * pair;
    const unsigned first = (uint16_t(LoadSample16(in) + 32768)) >> 4;
    const unsigned second = (uint16_t(LoadSample16(in + 2) + 32768)) >> 4;
    uint8_t* out = bytes + 3 * pair;
    out[0] = uint8_t(first);
    out[1] = uint8_t((first >> 8) | ((second >> 8) << 4));
    out[2] = uint8_t(second);
  }
  m_dataLength = uint32_t(3 * samples / 2);
  return 1;
}

void CWaveFile::SetSamples(const WaveFormat& format, std::span<const uint8_t> bytes) {
  // The samples may lie in the buffer already (a part of the message kept), and a new buffer's
  // pages cost the kernel time to hand out: the buffer is kept where it holds them.
  const std::span<uint8_t> into = ReplaceSamples(format, bytes.size());
  if (!bytes.empty()) std::memmove(into.data(), bytes.data(), bytes.size());
}

std::span<uint8_t> CWaveFile::ReplaceSamples(const WaveFormat& format, size_t bytes) {
  m_format = format;
  if (m_capacity < bytes + kSpareBytes) Reserve(bytes + kSpareBytes);
  m_dataLength = uint32_t(bytes);
  m_dataReadOk = 1;
  return {m_pData.get(), bytes};
}

void CWaveFile::TakeAsReadFrom(const std::string& path) {
  m_hmmio.Close();
  m_fileName = path;
  m_openFailure.clear();
  m_dataReadOk = 1;
}

uint64_t PackedMessageBytes(uint64_t frames, uint32_t inputRate, uint32_t outputRate) {
  // Halving drops an odd last frame, as TrimToSamplePairs does: 5 output frames make 2 pairs and 6
  // bytes, while 0 or 1 frame gives the 3-byte silence block.
  const uint64_t pairs = OutputFrameCount(frames, inputRate, outputRate) / 2;
  return pairs == 0 ? sizeof kSilenceBlock : 3 * pairs;
}

}  // namespace audio

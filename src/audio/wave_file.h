#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audio/riff_reader.h"
#include "audio/wave_format.h"
#include "ui/prompter.h"

namespace audio {

// One voice message while it is prepared for the siren: reads an uncompressed PCM RIFF/WAVE
// file, keeps its format and sample bytes while they are converted to the siren's packed
// 12-bit form, and writes plain WAV files. Every message it shows is captioned "Halvon" and has
// no owner window.
class CWaveFile {
 public:
  explicit CWaveFile(ui::Prompter& prompter);
  CWaveFile(const CWaveFile&) = delete;
  CWaveFile& operator=(const CWaveFile&) = delete;
  ~CWaveFile() = default;

  // Reading, in this order: Open, ParseChunks, then ReadData when ParseChunks returned 1.
  int Open(const std::string& path, int flags);
  int ParseChunks();
  void ReadData();
  // ReadData followed by ReduceToMono, in one pass: the same samples, format, length and
  // message, with only the memory the first channel takes.
  void ReadDataAsMono();
  // Fills a slot's four format label texts; returns 1.
  int FormatInfo(std::string& channels, std::string& rate, std::string& bits,
                 std::string& samples) const;
  // A RIFF/WAVE file with one 'fmt ' chunk (the format bytes) and one 'data' chunk, as a
  // temporary file of the work folder. Returns 1, or 0 (with the reason in error when given)
  // when the file cannot be created or written.
  static int WriteWaveFile(const std::string& path, const uint8_t* data, uint32_t dataLength,
                           const uint8_t* format, uint32_t formatLength,
                           std::string* error = nullptr);

  // Conversions towards the siren's sample form, applied in this order.
  int ReduceToMono();
  int RoundTo12Bits();
  int TrimToSamplePairs();
  int PackTo12Bits();

  // Replaces the samples and format, as ReadData would have left them (in the buffer the
  // message has when it is large enough).
  void SetSamples(const WaveFormat& format, std::span<const uint8_t> bytes);
  // The same for samples the caller writes into the span given back, which has room for `bytes`
  // bytes and is not zero-filled.
  std::span<uint8_t> ReplaceSamples(const WaveFormat& format, size_t bytes);
  // Takes these samples as read from the file at path, which WriteWaveFile has just written
  // from them, in a PCM format and with at least one sample byte, into the work folder that
  // only this run uses: Open, ParseChunks and ReadData would find that very format and those
  // very samples, whole and without a message, so the file is not read back.
  void TakeAsReadFrom(const std::string& path);

  const WaveFormat& format() const { return m_format; }
  std::span<const uint8_t> data() const { return {m_pData.get(), m_dataLength}; }
  // The sample bytes, to change in place; their length stays.
  std::span<uint8_t> mutableData() { return {m_pData.get(), m_dataLength}; }
  uint32_t dataLength() const { return m_dataLength; }
  // After ParseChunks: the sample bytes ReadData would read (what the file really holds).
  uint64_t AvailableDataBytes() const;
  // Why the last Open failed (the path and the system's words), for a box of the caller's.
  const std::string& openFailure() const { return m_openFailure; }
  bool dataReadOk() const { return m_dataReadOk != 0; }
  const std::string& fileName() const { return m_fileName; }

  // Message number (1..7) of the slot, as the window labels it; used in the open-failure text.
  int m_messageNumber = 0;
  // Open shows why it failed before its own message (the reason of a recording the user chose;
  // a temporary file's own reason would only mislead).
  bool m_bExplainOpenFailure = false;

 private:
  void Show(const char* text) const;
  void Fail(const char* text);
  void Reserve(size_t capacity);
  size_t SampleBytes() const;
  // The format and length of the first channel alone, once its samples are in place.
  void HalveToMono();

  ui::Prompter& m_prompter;
  std::unique_ptr<uint8_t[]> m_pData;
  size_t m_capacity = 0;
  RiffReader m_hmmio;
  ChunkInfo m_ckRiff;
  ChunkInfo m_ckChunk;
  WaveFormat m_format;
  uint32_t m_dataLength = 0;
  int m_dataReadOk = 0;
  std::string m_fileName;
  std::string m_openFailure;
};

// The bytes a message of `frames` frames at inputRate takes in the siren's flash once converted
// to outputRate, trimmed to whole sample pairs and packed three bytes a pair; a message without
// a pair is stored as a silence block. inputRate must not be 0.
uint64_t PackedMessageBytes(uint64_t frames, uint32_t inputRate, uint32_t outputRate);

// Caption of the WAV reader's own boxes.
inline constexpr const char* kWaveFileCaption = "Halvon";

}  // namespace audio

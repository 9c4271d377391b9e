#include "image/firmware_hex_loader.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "image/siren_image_layout.h"

namespace image {
namespace {

constexpr std::string_view kVolumeMarkerName = "VolumeTest.txt";
constexpr std::string_view kHexFoundSuffix = " (HEX Found)";

// The firmware file is a text file written on Windows and read there in text mode: a CR LF
// pair comes out as one '\n' and a Ctrl-Z byte marks the end of the text. This reader applies
// those rules to the raw bytes so that the result does not depend on the host.
class TextModeReader {
 public:
  explicit TextModeReader(std::string_view bytes) : m_bytes(bytes.substr(0, bytes.find('\x1A'))) {}

  bool AtEnd() const { return m_pos >= m_bytes.size(); }

  std::optional<char> Peek() const {
    if (AtEnd()) return std::nullopt;
    return IsCrLf() ? '\n' : m_bytes[m_pos];
  }

  std::optional<char> Get() {
    const auto c = Peek();
    if (c) m_pos += IsCrLf() ? 2 : 1;
    return c;
  }

  void SkipWhiteSpace() {
    while (const auto c = Peek()) {
      if (!IsSpace(*c)) return;
      Get();
    }
  }

  // Up to maxDigits hexadecimal digits, without skipping white space. Signs and "0x" prefixes
  // are not part of a field. Nothing is consumed when the next character is not a digit.
  std::optional<unsigned> ReadHex(int maxDigits) {
    std::optional<unsigned> value;
    for (int i = 0; i < maxDigits; ++i) {
      const auto c = Peek();
      const int digit = c ? HexDigit(*c) : -1;
      if (digit < 0) break;
      value = value.value_or(0) * 16 + static_cast<unsigned>(digit);
      Get();
    }
    return value;
  }

 private:
  bool IsCrLf() const {
    return m_bytes[m_pos] == '\r' && m_pos + 1 < m_bytes.size() && m_bytes[m_pos + 1] == '\n';
  }
  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string_view m_bytes;
  size_t m_pos = 0;
};

// The microcontroller's address is a 16-bit field: a byte past 0xFFFF is not part of the
// firmware window, and in a siren image the offsets after the window hold voice samples.
void StoreByte(std::span<uint8_t> buffer, int base, unsigned address, unsigned value) {
  if (address > kFirmwareLastAddress) return;
  const long long offset = static_cast<long long>(base) + address - kFirmwareFirstAddress;
  if (offset < 0 || offset >= static_cast<long long>(buffer.size())) return;
  buffer[static_cast<size_t>(offset)] = static_cast<uint8_t>(value);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool VolumeMarkerPresent(const std::string& appDir) {
  const auto marker = std::filesystem::path(appDir) / kVolumeMarkerName;
  std::error_code error;
  if (!std::filesystem::is_regular_file(marker, error)) return false;
  return std::ifstream(marker, std::ios::binary).is_open();
}

}  // namespace

// Each record is ":" count(2) address(4) type(2) data(2 each) checksum(2) line end. Only the
// byte count skips white space before it. A field without hexadecimal digits consumes nothing
// and reads as 0, except a data byte, which then stores nothing but still takes its address
// (so a file ending inside a record leaves the rest of that record's bytes as they were).
// Every pass reads at least one character, so the loop always ends.
void LayHexRecords(std::string_view fileBytes, std::span<uint8_t> buffer, int base,
                   ui::Prompter& prompter) {
  TextModeReader in(fileBytes);
  while (const auto start = in.Get()) {
    if (*start != ':') {
      prompter.ShowMessage(
          {"Invalid hex file", "", ui::Icon::None, ui::Buttons::Ok, ui::Owner::MainWindow});
    }
    in.SkipWhiteSpace();
    if (in.AtEnd()) break;
    const unsigned count = in.ReadHex(2).value_or(0);
    unsigned address = in.ReadHex(4).value_or(0);
    in.ReadHex(2);  // record type: extended-address and start records are not told apart
    for (unsigned i = 0; i < count; ++i, ++address) {
      if (const auto value = in.ReadHex(2)) StoreByte(buffer, base, address, *value);
    }
    in.ReadHex(2);  // checksum: not verified
    in.Get();       // line end
  }
}

int LoadFirmwareHex(std::span<uint8_t> buffer, int base, const FirmwareHexSource& source,
                    ui::Prompter& prompter, std::string& m_strFlashId) {
  const bool volumeMarker = VolumeMarkerPresent(source.m_strAppDir);
  if (source.m_strHexPath.empty()) return -1;
  // operator/ keeps an absolute firmware path as it is and puts a relative one in the
  // program folder, whatever the process's current folder is.
  const auto text = ReadWholeFile(std::filesystem::path(source.m_strAppDir) / source.m_strHexPath);
  if (!text) return -1;

  LayHexRecords(*text, buffer, base, prompter);

  if (volumeMarker) {
    prompter.ShowMessage({"Updating Siren Tone Volumes with HEX!!!", ui::kCautionCaption,
                          ui::Icon::Stop, ui::Buttons::Ok, ui::Owner::MainWindow});
    // The volume bytes belong to the image header, so they count from the buffer start.
    for (int s = 0; s < kSlotCount; ++s) {
      const size_t offset = kVolumeOffset + static_cast<size_t>(s);
      if (offset < buffer.size()) buffer[offset] = static_cast<uint8_t>(source.m_nVolume[s]);
    }
  }
  m_strFlashId += kHexFoundSuffix;
  return 0;
}

}  // namespace image

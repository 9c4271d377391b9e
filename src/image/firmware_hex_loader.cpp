#include "image/firmware_hex_loader.h"

#include <cstddef>
#include <filesystem>
#include <optional>

#include "base/input_file.h"
#include "base/text_format.h"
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

  // Blanks and tabs after a record belong to its line end, as a file edited by hand has them.
  void SkipBlanksAndTabs() {
    while (const auto c = Peek()) {
      if (*c != ' ' && *c != '\t') return;
      Get();
    }
  }

  // Up to maxDigits hexadecimal digits, without skipping white space. Signs and "0x" prefixes
  // are not part of a field. Nothing is consumed when the next character is not a digit.
  // whole, when given, is cleared unless all maxDigits digits were there.
  std::optional<unsigned> ReadHex(int maxDigits, bool* whole = nullptr) {
    std::optional<unsigned> value;
    int digits = 0;
    for (; digits < maxDigits; ++digits) {
      const auto c = Peek();
      const int digit = c ? HexDigit(*c) : -1;
      if (digit < 0) break;
      value = value.value_or(0) * 16 + static_cast<unsigned>(digit);
      Get();
    }
    if (whole != nullptr && digits != maxDigits) *whole = false;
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

// A HEX text of the 8 KiB window takes some 25 KiB; a file far larger is not firmware, and
// reading it whole must not exhaust the program.
constexpr uint64_t kLargestHexFile = 16u << 20;

// The first Invalid hex file boxes are worth reading; after them one box counts the rest.
constexpr size_t kInvalidLineBoxes = 10;

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::string reason;
  return base::ReadRegularFile(path.string(), kLargestHexFile, reason);
}

bool VolumeMarkerPresent(const std::string& appDir) {
  // Present means a regular file that can be opened.
  std::string reason;
  return base::OpenRegularFile((std::filesystem::path(appDir) / kVolumeMarkerName).string(),
                               reason) != nullptr;
}

}  // namespace

// Each record is ":" count(2) address(4) type(2) data(2 each) checksum(2) line end. Only the
// byte count skips white space before it. A field without hexadecimal digits consumes nothing
// and reads as 0, except a data byte, which then stores nothing but still takes its address
// (so a file ending inside a record leaves the rest of that record's bytes as they were).
// Every pass reads at least one character, so the loop always ends. Checksums and record
// types do not change what is stored; they only decide which records count as valid.
size_t LayHexRecords(std::string_view fileBytes, std::span<uint8_t> buffer, int base,
                     ui::Prompter& prompter) {
  constexpr unsigned kDataRecord = 0x00;
  size_t validDataRecords = 0;
  size_t invalidLines = 0;
  TextModeReader in(fileBytes);
  while (const auto start = in.Get()) {
    bool whole = *start == ':';
    if (!whole && ++invalidLines <= kInvalidLineBoxes) {
      prompter.ShowMessage(
          {"Invalid hex file", "", ui::Icon::None, ui::Buttons::Ok, ui::Owner::MainWindow});
    }
    in.SkipWhiteSpace();
    if (in.AtEnd()) break;
    const unsigned count = in.ReadHex(2, &whole).value_or(0);
    unsigned address = in.ReadHex(4, &whole).value_or(0);
    // Extended-address and start records are not told apart from data when laying bytes.
    const unsigned type = in.ReadHex(2, &whole).value_or(0);
    unsigned sum = count + (address >> 8) + address + type;
    for (unsigned i = 0; i < count; ++i, ++address) {
      const auto value = in.ReadHex(2, &whole);
      if (value) {
        StoreByte(buffer, base, address, *value);
        sum += *value;
      }
    }
    sum += in.ReadHex(2, &whole).value_or(0);
    in.SkipBlanksAndTabs();
    in.Get();  // line end
    if (whole && type == kDataRecord && (sum & 0xFF) == 0) ++validDataRecords;
  }
  if (invalidLines > kInvalidLineBoxes) {
    prompter.ShowMessage({base::Format("Invalid hex file: %zu more invalid lines.",
                                       invalidLines - kInvalidLineBoxes),
                          "", ui::Icon::None, ui::Buttons::Ok, ui::Owner::MainWindow});
  }
  return validDataRecords;
}

int LoadFirmwareHex(std::span<uint8_t> buffer, int base, const FirmwareHexSource& source,
                    ui::Prompter& prompter, std::string& m_strFlashId, size_t* validDataRecords) {
  if (validDataRecords != nullptr) *validDataRecords = 0;
  const bool volumeMarker = VolumeMarkerPresent(source.m_strAppDir);
  if (source.m_strHexPath.empty()) return -1;
  // operator/ keeps an absolute firmware path as it is and puts a relative one in the
  // program folder, whatever the process's current folder is.
  const auto text = ReadWholeFile(std::filesystem::path(source.m_strAppDir) / source.m_strHexPath);
  if (!text) return -1;

  const size_t valid = LayHexRecords(*text, buffer, base, prompter);
  if (validDataRecords != nullptr) *validDataRecords = valid;

  if (volumeMarker) {
    // The marker file chooses this mode on purpose: the box tells of it, nothing went wrong.
    prompter.ShowMessage({"Updating Siren Tone Volumes with HEX!!!", ui::kCautionCaption,
                          ui::Icon::Stop, ui::Buttons::Ok, ui::Owner::MainWindow, true});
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

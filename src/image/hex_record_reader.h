#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace image {

// Intel HEX record types.
inline constexpr unsigned kHexDataRecord = 0x00;
inline constexpr unsigned kHexEndOfFileRecord = 0x01;
inline constexpr unsigned kHexExtendedSegmentAddressRecord = 0x02;  // base = value * 16
inline constexpr unsigned kHexStartSegmentAddressRecord = 0x03;
inline constexpr unsigned kHexExtendedLinearAddressRecord = 0x04;  // base = value << 16
inline constexpr unsigned kHexStartLinearAddressRecord = 0x05;

// The firmware file is a text file written on Windows and read there in text mode: a CR LF
// pair comes out as one '\n' and a Ctrl-Z byte marks the end of the text. This reader applies
// those rules to the raw bytes so that the result does not depend on the host, and counts the
// lines it has passed.
class HexTextReader {
 public:
  explicit HexTextReader(std::string_view bytes) : m_bytes(bytes.substr(0, bytes.find('\x1A'))) {}

  bool AtEnd() const { return m_pos >= m_bytes.size(); }
  // The 1-based number of the line the next character belongs to.
  int line() const { return m_line; }

  std::optional<char> Peek() const;
  std::optional<char> Get();

  // Every kind of white space, line ends included.
  void SkipWhiteSpace();
  // Blanks and tabs after a record belong to its line end, as a file edited by hand has them.
  void SkipBlanksAndTabs();
  // The rest of the line, its line end included.
  void SkipLine();

  // Up to maxDigits hexadecimal digits, without skipping white space. Signs and "0x" prefixes
  // are not part of a field. Nothing is consumed when the next character is not a digit.
  // whole, when given, is cleared unless all maxDigits digits were there.
  std::optional<unsigned> ReadHex(int maxDigits, bool* whole = nullptr);

  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }

 private:
  bool IsCrLf() const;

  std::string_view m_bytes;
  size_t m_pos = 0;
  int m_line = 1;
};

// One record's fields as they were read after its colon.
struct HexRecordFields {
  static constexpr size_t kMaxData = 255;  // the byte count is two digits

  unsigned count = 0;    // the byte count field
  unsigned address = 0;  // the 16-bit load offset
  unsigned type = 0;
  // The data bytes; a byte whose field held no hexadecimal digit is empty.
  std::array<std::optional<unsigned char>, kMaxData> data{};
  // Every field had all its digits.
  bool whole = true;
  // The low byte of the sum of every byte read, the checksum included: 0 when it is right.
  unsigned sum = 0;

  bool ChecksumRight() const { return (sum & 0xFF) == 0; }
};

// Reads a record's fields after its colon: count (2 digits), address (4), type (2), count data
// bytes (2 each) and the checksum (2), then the blanks and tabs before the line end, which is
// left to the caller. A field without hexadecimal digits consumes nothing and reads as 0.
HexRecordFields ReadHexRecord(HexTextReader& in);

}  // namespace image

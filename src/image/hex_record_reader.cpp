/*
 * Turns the raw bytes of a HEX file first into characters and then into record fields. Peek shows
 * a CR LF pair as one line end and Get consumes it whole and counts the line; the skipping methods
 * and ReadHex advance through Get, so position and line number stay in step. ReadHexRecord reads
 * its fields in file order and marks a short field in the record instead of stopping.
 */
#include "image/hex_record_reader.h"

namespace image {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Indexes m_bytes without a check, so a caller must have ruled out the end first.
bool HexTextReader::IsCrLf() const {
  return m_bytes[m_pos] == '\r' && m_pos + 1 < m_bytes.size() && m_bytes[m_pos + 1] == '\n';
}

std::optional<char> HexTextReader::Peek() const {
  if (AtEnd()) return std::nullopt;
  return IsCrLf() ? '\n' : m_bytes[m_pos];
}

std::optional<char> HexTextReader::Get() {
  const auto c = Peek();
  if (!c) return c;
  m_pos += IsCrLf() ? 2 : 1;
  if (*c == '\n') ++m_line;
  return c;
}

void HexTextReader::SkipWhiteSpace() {
  while (const auto c = Peek()) {
    if (!IsSpace(*c)) return;
    Get();
  }
}

void HexTextReader::SkipBlanksAndTabs() {
  while (const auto c = Peek()) {
    if (*c != ' ' && *c != '\t') return;
    Get();
  }
}

void HexTextReader::SkipLine() {
  while (const auto c = Get()) {
    if (*c == '\n') return;
  }
}

std::optional<unsigned> HexTextReader::ReadHex(int maxDigits, bool* whole) {
  std::optional<unsigned> value;
  int digits = 0;
  // Stops at the first character that is no digit and leaves it for the next field: "1F:" with
  // maxDigits 4 yields 0x1F, clears whole and stays at the colon.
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

HexRecordFields ReadHexRecord(HexTextReader& in) {
  HexRecordFields record;
  record.count = in.ReadHex(2, &record.whole).value_or(0);
  record.address = in.ReadHex(4, &record.whole).value_or(0);
  record.type = in.ReadHex(2, &record.whole).value_or(0);
  // Only the low byte of the sum counts, so the address can be added whole after its high byte:
  // 0x1234 adds 0x12 + 0x1234 = 0x1246, whose low byte equals 0x12 + 0x34.
  record.sum = record.count + (record.address >> 8) + record.address + record.type;
  // Two digits limit count to 255, the size of data, so the index stays in range.
  for (unsigned i = 0; i < record.count; ++i) {
    if (const auto value = in.ReadHex(2, &record.whole)) {
      record.data[i] = static_cast<unsigned char>(*value);
      record.sum += *value;
    }
  }
  record.sum += in.ReadHex(2, &record.whole).value_or(0);
  in.SkipBlanksAndTabs();
  return record;
}

}  // namespace image

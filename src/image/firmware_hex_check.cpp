#include "image/firmware_hex_check.h"

#include <iterator>

#include "image/hex_record_reader.h"

namespace image {
namespace {

constexpr const char* kNotARecord = "not an Intel HEX record";
constexpr const char* kWrongChecksum = "wrong checksum";
constexpr const char* kAfterEndRecord = "record after the end-of-file record";
constexpr const char* kOutsideFirstBlock = "data outside the first 64 KiB block";
constexpr const char* kMovedBySegment = "data moved by an extended segment address";

// The byte count each record type has, by type; data records have any.
constexpr int kAnyCount = -1;
constexpr int kCountOfType[] = {kAnyCount, 0, 2, 4, 2, 4};

bool CountFitsType(const HexRecordFields& record) {
  if (record.type >= std::size(kCountOfType)) return false;
  const int count = kCountOfType[record.type];
  return count == kAnyCount || unsigned(count) == record.count;
}

// Passes over the rest of a line that began with a blank or a tab; true when nothing else was
// on it.
bool RestIsBlank(HexTextReader& in) {
  in.SkipBlanksAndTabs();
  const auto c = in.Get();
  return !c || *c == '\n';
}

}  // namespace

std::optional<HexDamage> CheckHexText(std::string_view fileBytes) {
  HexTextReader in(fileBytes);
  bool afterEnd = false;
  // The line of the extended address record whose non-zero base is in force (0: none), and
  // what the data under it is told.
  int extendedLine = 0;
  const char* extendedReason = nullptr;
  while (!in.AtEnd()) {
    const int line = in.line();
    const char first = *in.Get();
    if (first == '\n') continue;
    if ((first == ' ' || first == '\t') && RestIsBlank(in)) continue;
    if (first != ':') return HexDamage{kNotARecord, line};
    const HexRecordFields record = ReadHexRecord(in);
    const auto end = in.Get();
    if (!record.whole || (end && *end != '\n') || !CountFitsType(record)) {
      return HexDamage{kNotARecord, line};
    }
    if (afterEnd) return HexDamage{kAfterEndRecord, line};
    if (!record.ChecksumRight()) return HexDamage{kWrongChecksum, line};
    switch (record.type) {
      case kHexDataRecord:
        if (record.count > 0 && extendedLine != 0) return HexDamage{extendedReason, extendedLine};
        break;
      case kHexEndOfFileRecord:
        afterEnd = true;
        break;
      case kHexExtendedSegmentAddressRecord:
      case kHexExtendedLinearAddressRecord: {
        const unsigned base = (*record.data[0] << 8) | *record.data[1];
        extendedLine = base != 0 ? line : 0;
        extendedReason =
            record.type == kHexExtendedLinearAddressRecord ? kOutsideFirstBlock : kMovedBySegment;
        break;
      }
      default:  // start addresses: nothing is laid
        break;
    }
  }
  return std::nullopt;
}

}  // namespace image

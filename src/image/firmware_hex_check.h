#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace image {

// The first damage found in a firmware HEX file: why, in a few lower-case words, and on which
// line (1-based).
struct HexDamage {
  std::string reason;
  int line = 0;

  bool operator==(const HexDamage&) const = default;
};

// Checks a whole firmware HEX file, its raw bytes read as the loader reads them (CR LF is one
// line end, a Ctrl-Z byte ends the text), before it is written to a siren. Nothing for a sound
// file; else the first of:
// - a non-blank line that is not one whole, well-formed record ("not an Intel HEX record"): no
//   ':' first, an odd number of digits or a character that is none, a byte count that does not
//   match the data, a record type that does not exist or a length its type never has;
// - a wrong checksum;
// - a record after the end-of-file record;
// - an extended segment (02) or linear (04) address record of a non-zero base that data records
//   follow: the loader lays data at its 16-bit address, not where the file means it. The line
//   is that of the address record, found once the first data record under it is read.
// Blank lines, blanks and tabs before a line end, start address records (03, 05) and a file
// without any record are sound.
std::optional<HexDamage> CheckHexText(std::string_view fileBytes);

}  // namespace image

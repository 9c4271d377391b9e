#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/siren_setup.h"
#include "ui/prompter.h"

namespace image {

// What the loader takes from the main window.
struct FirmwareHexSource {
  std::string m_strHexPath;  // firmware file; relative paths resolve against m_strAppDir
  std::string m_strAppDir;   // program folder, ending in '/'; holds "VolumeTest.txt"
  std::array<int, kSlotCount> m_nVolume{};  // Siren Vol index per slot 0..6
};

// Lays the data bytes of the Intel HEX file into buffer at base + address - 0xE000.
// Returns 0 when the file was opened and read to its end, -1 when it cannot be opened
// (buffer untouched, no message, no suffix). On 0, appends " (HEX Found)" to m_strFlashId.
// When the program folder holds "VolumeTest.txt", the volume bytes 71..77 of the buffer are
// then overwritten with the low bytes of m_nVolume. validDataRecords, when given, receives the
// count that LayHexRecords returns (0 when the file cannot be opened).
int LoadFirmwareHex(std::span<uint8_t> buffer, int base, const FirmwareHexSource& source,
                    ui::Prompter& prompter, std::string& m_strFlashId,
                    size_t* validDataRecords = nullptr);

// Parses the raw bytes of a HEX file, read as a text-mode stream (CR LF is one line end, a
// Ctrl-Z byte ends the text), and stores every data byte whose address lies at or below 0xFFFF
// and whose offset base + address - 0xE000 lies inside buffer; all other bytes are skipped.
// Shows "Invalid hex file" for each line that does not start with ':' (a run of blank lines
// counts as one) and passes over that line whole. Returns how many records were whole,
// well-formed data records with a correct checksum: a file with none is no firmware, whatever
// it laid.
size_t LayHexRecords(std::string_view fileBytes, std::span<uint8_t> buffer, int base,
                     ui::Prompter& prompter);

// The bytes of the firmware file the loader reads: m_strHexPath, a relative one taken from the
// program folder m_strAppDir. Nothing when the path is empty or the file cannot be read.
std::optional<std::string> ReadFirmwareHexFile(const std::string& m_strHexPath,
                                               const std::string& m_strAppDir);

}  // namespace image

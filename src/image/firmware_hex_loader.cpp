#include "image/firmware_hex_loader.h"

#include <cstddef>
#include <filesystem>
#include <optional>

#include "base/input_file.h"
#include "base/text_format.h"
#include "image/hex_record_reader.h"
#include "image/siren_image_layout.h"

namespace image {
namespace {

constexpr std::string_view kVolumeMarkerName = "VolumeTest.txt";
constexpr std::string_view kHexFoundSuffix = " (HEX Found)";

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
// A line that does not start with ':' is passed over whole, so that the record after it reads
// as it stands; a run of blank lines counts as one such line. Every pass reads at least one
// character, so the loop always ends. Checksums and record types do not change what is stored;
// they only decide which records count as valid.
size_t LayHexRecords(std::string_view fileBytes, std::span<uint8_t> buffer, int base,
                     ui::Prompter& prompter) {
  size_t validDataRecords = 0;
  size_t invalidLines = 0;
  HexTextReader in(fileBytes);
  while (const auto start = in.Get()) {
    if (*start != ':') {
      if (++invalidLines <= kInvalidLineBoxes) {
        prompter.ShowMessage(
            {"Invalid hex file", "", ui::Icon::None, ui::Buttons::Ok, ui::Owner::MainWindow});
      }
      if (HexTextReader::IsSpace(*start)) {
        in.SkipWhiteSpace();
      } else {
        in.SkipLine();
      }
      continue;
    }
    in.SkipWhiteSpace();
    if (in.AtEnd()) break;
    const HexRecordFields record = ReadHexRecord(in);
    // Extended-address and start records are not told apart from data when laying bytes.
    for (unsigned i = 0; i < record.count; ++i) {
      if (record.data[i]) StoreByte(buffer, base, record.address + i, *record.data[i]);
    }
    in.Get();  // line end
    if (record.whole && record.type == kHexDataRecord && record.ChecksumRight()) {
      ++validDataRecords;
    }
  }
  if (invalidLines > kInvalidLineBoxes) {
    prompter.ShowMessage({base::Format("Invalid hex file: %zu more invalid lines.",
                                       invalidLines - kInvalidLineBoxes),
                          "", ui::Icon::None, ui::Buttons::Ok, ui::Owner::MainWindow});
  }
  return validDataRecords;
}

std::optional<std::string> ReadFirmwareHexFile(const std::string& m_strHexPath,
                                               const std::string& m_strAppDir) {
  if (m_strHexPath.empty()) return std::nullopt;
  // operator/ keeps an absolute firmware path as it is and puts a relative one in the
  // program folder, whatever the process's current folder is.
  std::string reason;
  return base::ReadRegularFile((std::filesystem::path(m_strAppDir) / m_strHexPath).string(),
                               kLargestHexFile, reason);
}

int LoadFirmwareHex(std::span<uint8_t> buffer, int base, const FirmwareHexSource& source,
                    ui::Prompter& prompter, std::string& m_strFlashId, size_t* validDataRecords) {
  if (validDataRecords != nullptr) *validDataRecords = 0;
  const bool volumeMarker = VolumeMarkerPresent(source.m_strAppDir);
  const auto text = ReadFirmwareHexFile(source.m_strHexPath, source.m_strAppDir);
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

/*
 * Reads a siren image file whole into memory, decodes its header and checks it, and only then
 * reports on it. The report is prose or one JSON document, and on request the recordings are also
 * written out as WAV files. The raw bytes and the decoded header travel together through every
 * step, because the header holds only offsets and indexes into those bytes. Each refusal is shown
 * through the prompter, so the output stream carries nothing but results.
 */
#include <algorithm>
#include <filesystem>

#include "audio/riff_writer.h"
#include "audio/wave_format.h"
#include "base/input_file.h"
#include "base/system_calls.h"
#include "base/text_format.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/inspect_json.h"
#include "image/siren_image_decoder.h"
#include "image/siren_image_layout.h"
#include "image/siren_image_validation.h"
#include "image/siren_lists.h"

namespace cli {
namespace {

// Larger than any siren flash many times over; refuses to read arbitrary huge files whole.
constexpr uintmax_t kLargestImage = 64u << 20;

bool ReadImage(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  const auto read = base::ReadRegularFile(path, kLargestImage, error);
  if (!read) return false;
  // Reached only after a successful read, so on failure the caller's vector is untouched and the
  // function's result alone tells the two apart.
  bytes.assign(read->begin(), read->end());
  return true;
}

void PrintMessage(std::ostream& out, const image::DecodedMessage& m,
                  const audio::Loudness& loudness) {
  out << base::Format("Message %d (slot %d): last sample index %u, start offset %u\n",
                      image::DisplayNumber(m.slot), m.slot, m.lastSampleIndex, m.startOffset)
      << base::Format("  tone %u, beacon %s, repeat word %s, volume %s\n", m.tone,
                      image::DescribeBeacon(m.beacon).c_str(),
                      image::DescribeRepeatWord(m.repeatWord).c_str(),
                      image::DescribeVolume(m.volume).c_str())
      << "  loudness " << audio::LoudnessText(loudness) << "\n";
}

// Lists each file written on report, when there is one.
bool Extract(const std::string& folder, std::span<const uint8_t> bytes,
             const image::DecodedImage& decoded, ui::Prompter& prompter, std::ostream* report) {
  // The overload with an error code does not throw. The code is not looked at: a folder that could
  // not be made shows itself when the first file in it cannot be written.
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  const auto format = audio::WaveFormat::Pcm16(1, image::kSirenSampleRate).ToBytes();
  // Start offsets already extracted. Slots that share a recording share its offset, so if Messages
  // 1 and 3 both start at the same place, message1.wav is written and there is no message3.wav.
  std::vector<uint32_t> written;
  for (int shown = 1; shown <= image::kSlotCount; ++shown) {
    const auto& message = decoded.messages[image::SlotOfDisplayNumber(shown)];
    if (std::find(written.begin(), written.end(), message.startOffset) != written.end()) continue;
    written.push_back(message.startOffset);
    const auto samples = image::UnpackMessage(bytes, message);
    const std::string path =
        (std::filesystem::path(folder) / base::Format("message%d.wav", shown)).string();
    std::string error;
    // The samples go out as raw memory at two bytes each, so 100 samples make 200 bytes of wave
    // data.
    if (!audio::WritePlainWave(
            path, format, {reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2},
            audio::WaveDestination::Output, &error)) {
      prompter.ShowMessage(
          {"Cannot write " + base::ShownPath(path) + "\n" + error, "", ui::Icon::Stop});
      // Stops at the first file that fails; those written before it stay in the folder.
      return false;
    }
    if (report != nullptr) {
      *report << "Extracted Message " << shown << " (" << samples.size() << " samples) to "
              << base::ShownPath(path) << "\n";
    }
  }
  return true;
}

void PrintReport(std::ostream& out, const std::string& path, const image::DecodedImage& decoded,
                 std::span<const uint8_t> bytes) {
  out << path << ": " << decoded.length << " bytes\n";
  // Indexed by slot like the messages, not by screen number, so both lookups below must use the
  // converted number.
  const auto loudness = image::MessageLoudness(decoded, bytes);
  for (int shown = 1; shown <= image::kSlotCount; ++shown) {
    const int slot = image::SlotOfDisplayNumber(shown);
    PrintMessage(out, decoded.messages[slot], loudness[slot]);
  }
  out << base::Format("DIP switch byte: 0x%02x (%s)\n", decoded.dipSwitch,
                      decoded.dipSwitch ? "32 Tone DIP on" : "off")
      << base::Format("Firmware-update byte: 0x%02x\n", decoded.firmwareUpdate)
      << "Firmware window: " << (decoded.firmwareWindowHasData ? "holds data" : "erased") << "\n";
}

}  // namespace

int Inspect(const Options& options, ui::Prompter& prompter, std::ostream& out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadImage(options.input, bytes, error)) {
    prompter.ShowMessage({"Error trying to open data.\n" + error});
    return kRefusedStatus;
  }
  const auto decoded = image::DecodeSirenImage(bytes);
  if (!decoded) {
    prompter.ShowMessage(
        {base::Format("%s holds %zu bytes, fewer than the %zu of a siren image "
                      "header.",
                      base::ShownPath(options.input).c_str(), bytes.size(), image::kHeaderSize),
         "", ui::Icon::Stop});
    return kRefusedStatus;
  }
  // Must come before any report or extraction, since those follow the offsets in the header into
  // the bytes.
  if (const auto why = image::WhyNotASirenImage(*decoded)) {
    prompter.ShowMessage(
        {base::ShownPath(options.input) + " is not a siren image: " + *why, "", ui::Icon::Stop});
    return kRefusedStatus;
  }
  // A JSON document is all a script reads from standard output, so nothing else goes there.
  if (options.json) {
    out << InspectJson(*decoded, bytes);
  } else {
    PrintReport(out, base::ShownPath(options.input), *decoded, bytes);
  }
  // Runs after the report, so a failed extraction still leaves the report printed and gives the
  // failed status, not the refused one.
  if (!options.extractDir.empty() &&
      !Extract(options.extractDir, bytes, *decoded, prompter, options.json ? nullptr : &out)) {
    return kFailedStatus;
  }
  return 0;
}

}  // namespace cli

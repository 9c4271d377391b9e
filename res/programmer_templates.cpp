/*
 * Holds the windows, menu and texts of the siren programmer as constant tables, with the lookup
 * that finds a text by its id. The tables stay private to this unit; the objects after them
 * publish each one as a template or a span, which store only a pointer and a length and never copy
 * rows. Ids come from the shared id header, so a row is tied to window code by its number and not
 * by its position. Row order still carries meaning in places: radio buttons follow the one that
 * starts their group, and menu rows follow their title.
 */
#include <cstring>

#include "programmer_ids.h"

namespace res {
namespace {

using namespace programmer;
using K = ControlKind;
using L = ListSource;

// Dialog 102: "Halvon USB Siren Programmer". The seven message slots fill the left side from the
// top in the order shown (Message 1 to Message 7); the right column holds the commands, Verify,
// Siren Usage and the logo; the status line runs across the bottom.
constexpr ControlTemplate kMainControls[] = {
    // Slot 6, shown as Message 1.
    {kMessage1Group, K::GroupBox, "Message 1", 7, 7, 407, 49},
    {kMessage1Path, K::Edit, "", 11, 18, 397, 14, kBorder | kAutoHScroll},
    {kMessage1Open, K::PushButton, "WAV &1 Open", 11, 34, 50, 14},
    {kMessage1Channels, K::Text, "Stereo", 74, 34, 20, 8, kHidden},
    {kMessage1Rate, K::Text, "22k Samps/s", 74, 42, 66, 8, kHidden},
    {kMessage1Bits, K::Text, "x-bit", 74, 34, 20, 8},
    {kMessage1Samples, K::Text, "No Of Samples", 74, 42, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 37, 36, 8},
    {kMessage1Tone, K::ComboBox, "", 189, 34, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 37, 32, 8},
    {kMessage1Volume, K::ComboBox, "", 272, 34, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {kMessage1BeaconLabel, K::Text, "Beacon", 338, 37, 26, 8},
    {kMessage1Beacon, K::ComboBox, "", 366, 34, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    {kMessage1Loudness, K::Text, "Loudness", 190, 7, 218, 8, kAlignRight},
    // Slot 0, shown as Message 2.
    {kMessage2Group, K::GroupBox, "Message 2", 7, 59, 407, 49},
    {kMessage2Path, K::Edit, "", 11, 70, 397, 14, kBorder | kAutoHScroll},
    {kMessage2Open, K::PushButton, "WAV &2 Open", 11, 86, 50, 14},
    {kMessage2Channels, K::Text, "Stereo", 74, 86, 20, 8, kHidden},
    {kMessage2Rate, K::Text, "22k Samps/s", 74, 94, 66, 8, kHidden},
    {kMessage2Bits, K::Text, "x-bit", 74, 86, 20, 8},
    {kMessage2Samples, K::Text, "No Of Samples", 74, 94, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 89, 36, 8},
    {kMessage2Tone, K::ComboBox, "", 189, 86, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 89, 32, 8},
    {kMessage2Volume, K::ComboBox, "", 272, 86, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {kMessage2BeaconLabel, K::Text, "Beacon", 338, 89, 26, 8},
    {kMessage2Beacon, K::ComboBox, "", 366, 86, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    {kMessage2Loudness, K::Text, "Loudness", 190, 59, 218, 8, kAlignRight},
    // Slot 1, shown as Message 3.
    {kMessage3Group, K::GroupBox, "Message 3", 7, 112, 407, 49},
    {kMessage3Path, K::Edit, "", 11, 123, 397, 14, kBorder | kAutoHScroll},
    {kMessage3Open, K::PushButton, "WAV &3 Open", 11, 139, 50, 14},
    {kMessage3Channels, K::Text, "Stereo", 74, 139, 20, 8, kHidden},
    {kMessage3Rate, K::Text, "22k Samps/s", 74, 147, 66, 8, kHidden},
    {kMessage3Bits, K::Text, "x-bit", 74, 139, 20, 8},
    {kMessage3Samples, K::Text, "No Of Samples", 74, 147, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 142, 36, 8},
    {kMessage3Tone, K::ComboBox, "", 189, 139, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 142, 32, 8},
    {kMessage3Volume, K::ComboBox, "", 272, 139, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {kMessage3BeaconLabel, K::Text, "Beacon", 338, 142, 26, 8},
    {kMessage3Beacon, K::ComboBox, "", 366, 139, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    {kMessage3Loudness, K::Text, "Loudness", 190, 112, 218, 8, kAlignRight},
    // Slot 2, shown as Message 4.
    {kMessage4Group, K::GroupBox, "Message 4", 7, 163, 407, 49},
    {kMessage4Path, K::Edit, "", 11, 174, 397, 14, kBorder | kAutoHScroll},
    {kMessage4Open, K::PushButton, "WAV &4 Open", 11, 190, 50, 14},
    {kMessage4Channels, K::Text, "Stereo", 74, 190, 20, 8, kHidden},
    {kMessage4Rate, K::Text, "22k Samps/s", 74, 198, 66, 8, kHidden},
    {kMessage4Bits, K::Text, "x-bit", 74, 190, 20, 8},
    {kMessage4Samples, K::Text, "No Of Samples", 74, 198, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 193, 36, 8},
    {kMessage4Tone, K::ComboBox, "", 189, 190, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 193, 32, 8},
    {kMessage4Volume, K::ComboBox, "", 272, 190, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {kMessage4BeaconLabel, K::Text, "Beacon", 338, 193, 26, 8},
    {kMessage4Beacon, K::ComboBox, "", 366, 190, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    {kMessage4Loudness, K::Text, "Loudness", 190, 163, 218, 8, kAlignRight},
    // Slot 3, shown as Message 5.
    {kMessage5Group, K::GroupBox, "Message 5", 7, 216, 407, 49},
    {kMessage5Path, K::Edit, "", 11, 227, 397, 14, kBorder | kAutoHScroll},
    {kMessage5Open, K::PushButton, "WAV &5 Open", 11, 243, 50, 14},
    {kMessage5Channels, K::Text, "Stereo", 74, 243, 20, 8, kHidden},
    {kMessage5Rate, K::Text, "22k Samps/s", 74, 251, 66, 8, kHidden},
    {kMessage5Bits, K::Text, "x-bit", 74, 243, 20, 8},
    {kMessage5Samples, K::Text, "No Of Samples", 74, 251, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 246, 36, 8},
    {kMessage5Tone, K::ComboBox, "", 189, 243, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 246, 32, 8},
    {kMessage5Volume, K::ComboBox, "", 272, 243, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {kMessage5BeaconLabel, K::Text, "Beacon", 338, 246, 26, 8},
    {kMessage5Beacon, K::ComboBox, "", 366, 243, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    {kMessage5Loudness, K::Text, "Loudness", 190, 216, 218, 8, kAlignRight},
    // Slot 4, shown as Message 6.
    {kMessage6Group, K::GroupBox, "Message 6", 7, 267, 407, 49},
    {kMessage6Path, K::Edit, "", 11, 278, 397, 14, kBorder | kAutoHScroll},
    {kMessage6Open, K::PushButton, "WAV &6 Open", 11, 294, 50, 14},
    {kMessage6Channels, K::Text, "Stereo", 74, 294, 20, 8, kHidden},
    {kMessage6Rate, K::Text, "22k Samps/s", 74, 302, 66, 8, kHidden},
    {kMessage6Bits, K::Text, "x-bit", 74, 294, 20, 8},
    {kMessage6Samples, K::Text, "No Of Samples", 74, 302, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 297, 36, 8},
    {kMessage6Tone, K::ComboBox, "", 189, 294, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 297, 32, 8},
    {kMessage6Volume, K::ComboBox, "", 272, 294, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {kMessage6BeaconLabel, K::Text, "Beacon", 338, 297, 26, 8},
    {kMessage6Beacon, K::ComboBox, "", 366, 294, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    {kMessage6Loudness, K::Text, "Loudness", 190, 267, 218, 8, kAlignRight},
    // Slot 5, shown as Message 7.
    {kMessage7Group, K::GroupBox, "Message 7", 7, 320, 407, 49},
    {kMessage7Path, K::Edit, "", 11, 331, 397, 14, kBorder | kAutoHScroll},
    {kMessage7Open, K::PushButton, "WAV &7 Open", 11, 347, 50, 14},
    {kMessage7Channels, K::Text, "Stereo", 74, 347, 20, 8, kHidden},
    {kMessage7Rate, K::Text, "22k Samps/s", 74, 355, 66, 8, kHidden},
    {kMessage7Bits, K::Text, "x-bit", 74, 347, 20, 8},
    {kMessage7Samples, K::Text, "No Of Samples", 74, 355, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 350, 36, 8},
    {kMessage7Tone, K::ComboBox, "", 189, 347, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 350, 32, 8},
    {kMessage7Volume, K::ComboBox, "", 272, 347, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {kMessage7BeaconLabel, K::Text, "Beacon", 338, 350, 26, 8},
    {kMessage7Beacon, K::ComboBox, "", 366, 347, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    {kMessage7Loudness, K::Text, "Loudness", 190, 320, 218, 8, kAlignRight},
    // The right column.
    {kQuit, K::PushButton, "&Quit", 421, 11, 50, 16},
    {kProgram, K::PushButton, "&Program", 421, 33, 50, 14, kNotify},
    {kVerify, K::CheckBox, "Verify", 421, 54, 35, 10},
    {kHelp, K::PushButton, "&Help", 421, 74, 50, 14},
    {kNoId, K::GroupBox, "Siren Usage", 420, 103, 51, 57},
    {kUsageGas, K::RadioButton, "Gas", 423, 113, 28, 10, kGroupStart},
    {kUsageFire, K::RadioButton, "Fire", 423, 124, 28, 10},
    {kUsageIndustrialDc, K::RadioButton, "Ind. (DC)", 423, 135, 46, 10},
    {kUsageIndustrialAc, K::RadioButton, "Ind. (AC)", 423, 146, 46, 10},
    // How much of the chip the chosen recordings will take.
    {kNoId, K::Text, "Flash Use", 421, 163, 50, 8},
    {kCapacityMeter, K::Meter, "Flash Use", 421, 172, 50, 8},
    {kDipBadge, K::Picture, "dip-badge", 420, 181, 51, 28, kHidden},
    {kLogo, K::Picture, "logo", 425, 240, 38, 126},
    // The status line.
    {kFirmwareLine, K::Text, "Static", 7, 369, 464, 8},
    {kUsbConnection, K::Text, "USB Connection", 7, 383, 78, 8},
    {kFlashStatus, K::Text, "Flash Status", 88, 383, 67, 8},
    {kFlashId, K::Text, "Flash ID", 171, 383, 69, 8},
    {kFirmwareBanner, K::Picture, "firmware-banner", 322, 378, 136, 13, kHidden},
    // How the last flash command ended, on a line of its own under the status fields.
    {kFlowEnding, K::Text, "Last Command", 7, 395, 464, 8, kEndEllipsis},
    // Bench controls and hidden options: created and wired, never shown.
    {kOk, K::DefaultPushButton, "OK", 421, 166, 50, 14, kHidden | kDisabled},
    {kSetupUsb, K::PushButton, "&Setup USB", 421, 182, 50, 14, kHidden | kDisabled},
    {kReadSignature, K::PushButton, "&R.E.S.", 421, 198, 50, 14, kHidden | kDisabled},
    {kEraseFlash, K::PushButton, "&Erase Flash", 421, 214, 50, 14, kHidden | kDisabled},
    {kTestWrite, K::PushButton, "Test &Write", 421, 230, 50, 14, kHidden | kDisabled},
    {kTestReadAddress, K::Edit, "", 421, 246, 50, 14, kHidden | kDisabled | kBorder | kAutoHScroll},
    {kTestRead, K::PushButton, "Test Rea&d", 421, 262, 50, 14, kHidden | kDisabled},
    {kCloseUsb, K::PushButton, "C&lose USB", 421, 278, 50, 14, kHidden | kDisabled},
    {kProgramWithoutSetup, K::PushButton, "Pro&gram", 421, 294, 50, 14, kHidden},
    {kHexTest, K::PushButton, "HEX Test", 421, 310, 50, 14, kHidden},
    {kVerbose, K::CheckBox, "&Verbose", 421, 326, 50, 10, kHidden | kDisabled},
    {kCompression, K::CheckBox, "ADPCM", 421, 338, 50, 10, kHidden | kDisabled},
    {kFirmware, K::CheckBox, "Firmware", 421, 350, 50, 10, kHidden},
};

// Dialog 100: the About box.
constexpr ControlTemplate kAboutControls[] = {
    {kNoId, K::Icon, "icon", 11, 17, 20, 20},
    {kNoId, K::Text, "Halvon Siren Programmer 1.0", 40, 25, 119, 8},
    {kNoId, K::Text, "Copyright \u00a9 2026 Halvon", 40, 41, 114, 8},
    {kOk, K::DefaultPushButton, "OK", 181, 7, 50, 16, kGroupStart},
};

// Dialog 130: Tools > Speak Text…. The text over the voice, the speed and the message the
// recording goes to, each with its label on the left; what Preview does above the buttons.
constexpr ControlTemplate kSpeakTextControls[] = {
    {kNoId, K::Text, "Text to speak", 7, 7, 120, 8},
    {kSpeechText, K::Edit, "", 7, 17, 248, 58, kBorder | kMultiLine | kVScroll},
    {kNoId, K::Text, "Voice", 7, 85, 70, 8},
    {kSpeechVoice, K::ComboBox, "", 80, 83, 120, 132, kVScroll | kAutoHScroll},
    {kNoId, K::Text, "Speed", 7, 103, 70, 8},
    {kSpeechSpeed, K::SpinBox, "", 80, 101, 40, 12},
    {kNoId, K::Text, "words per minute", 124, 103, 76, 8},
    {kNoId, K::Text, "Put into", 7, 121, 70, 8},
    {kSpeechSlot, K::ComboBox, "", 80, 119, 70, 68, kVScroll | kDropDownList},
    {kSpeechSound, K::Text, "", 7, 137, 248, 8, kEndEllipsis},
    {kSpeechPreview, K::PushButton, "&Preview", 95, 151, 50, 14},
    {kSpeechSave, K::DefaultPushButton, "&Save", 150, 151, 50, 14},
    {kSpeechClose, K::PushButton, "Cancel", 205, 151, 50, 14},
};

// Menu 129.
constexpr MenuItem kMenu[] = {
    {0, kNoId, "&File"},
    {1, kLoadConfiguration, "Load &Configuration"},
    {1, kSaveConfiguration, "&Save Configuration"},
    {1, kNoId, nullptr},
    {1, kFileExit, "E&xit"},
    {0, kNoId, "&Tools"},
    {1, kSirenReader, "Siren &Reader"},
    {1, kSirenWriter, "Siren &Writer"},
    {1, kNoId, "&Preview"},
    {2, kPreviewMessage1, "Message &1"},
    {2, kPreviewMessage2, "Message &2"},
    {2, kPreviewMessage3, "Message &3"},
    {2, kPreviewMessage4, "Message &4"},
    {2, kPreviewMessage5, "Message &5"},
    {2, kPreviewMessage6, "Message &6"},
    {2, kPreviewMessage7, "Message &7"},
    {1, kSpeakText, "Speak Text\u2026"},
    {1, kNoId, "&Advanced"},
    {2, kUpdateFirmwareWithWavs, "Update &Firmware with WAVs"},
    {2, kUpdateFirmwareOnly, "Update Firm&ware Only"},
    {2, kDipSwitch32Tone, "DIP Switch 32 Tone"},
    {1, kNoId, nullptr},
    {1, kMatchLoudness, "Match Loudness"},
    {1, kTrimSilence, "Trim Silence"},
    {1, kNoId, nullptr},
    {1, kWriteOnlyChanges, "Write Only Changes"},
    {0, kNoId, "&Help"},
    {1, kHelpCommand, "&Help"},
    {1, kAbout, "&About"},
};

// The string table: tool tips under the id of their control, and the system menu's About item.
constexpr StringEntry kStrings[] = {
    {kAboutMenuItem, "&About Halvon Programmer..."},
    {kVerbose, "PC will verify siren after programming..."},
    {kMessage2Open, "Select a voice message for stage 1..."},
    {kMessage3Open, "Select a voice message for stage 2..."},
    {kMessage4Open, "Select a voice message for stage 3..."},
    {kMessage5Open, "Select a voice message for stage 4..."},
};

}  // namespace

// The width follows from the columns: message boxes end at 7 + 407 = 414, the right column ends at
// 421 + 50 = 471, and a margin of 7 gives 478. The seventh message box ends at 320 + 49 = 369,
// exactly where the firmware line begins, so a taller box means moving the status lines and
// raising the height too. Inside a message box the channels and bits texts share one place, as do
// the rate and samples texts; showing one of a pair calls for hiding the other. The last argument
// is just the menu's id; its rows are published separately below.
const DialogTemplate kProgrammerDialog{
    kMainDialog, "Halvon USB Siren Programmer", 478, 408, "MS Shell Dlg", 8, kMainControls,
    kMainMenu};
// No menu is given, so that field keeps its default, kNoId. The OK button has the same id as the
// hidden OK of the main window, because both are kIdOk; a control id is therefore unique only
// within its own dialog, and a lookup has to start from the right window. The button's right edge,
// 181 + 50 = 231, leaves a margin of 7 in the width of 238.
const DialogTemplate kProgrammerAbout{
    kAboutBox, "About Halvon USB Siren Programmer", 238, 86, "MS Shell Dlg", 8, kAboutControls};
// The voice and slot boxes name no list source, so ListSource::None applies and their entries have
// to come from code, as do the limits of the speed box. The line above the buttons starts empty
// and is cut with an ellipsis if its text outgrows 248 units. Save is the default button, but
// Return typed in the multi-line edit starts a new line there. The buttons end at 205 + 50 = 255
// across and 151 + 14 = 165 down, which leaves 7 units on both sides of 262 by 172.
const DialogTemplate kProgrammerSpeakText{
    kSpeakTextDialog, "Speak Text", 262, 172, "MS Shell Dlg", 8, kSpeakTextControls};
// The tree is flat and nesting lies in the order alone: a row belongs to the nearest earlier row
// of smaller depth. "Message &1" at depth 2 thus sits under "&Preview" at depth 1, which sits
// under "&Tools" at depth 0; moving a title without its rows hands them to another parent. Titles
// and separators both carry kNoId, so a reader has to test the text for nullptr to tell them
// apart. The preview ids run on without a gap, so message n is kPreviewMessage1 + n - 1: message 5
// gives 32784 + 4 = 32788, kPreviewMessage5.
const std::span<const MenuItem> kProgrammerMenu = kMenu;
// One table can serve both uses because the numbers do not meet: the About item is 101, while the
// controls with a tool tip have ids from 1006 up. Not every control has an entry; the Open buttons
// of Messages 1, 6 and 7 have none, and looking them up gives nullptr. The stage in a tip is one
// less than the message number shown, so the button of Message 2 speaks of stage 1.
const std::span<const StringEntry> kProgrammerStrings = kStrings;

// Works on whichever table it is handed, which matters because ids repeat between programs: 101 is
// the About item in both string tables, with different wording. The result points at the table's
// own text, so the caller must not free it, and it stays valid as long as that text does.
const char* FindString(std::span<const StringEntry> table, int id) {
  // A plain scan from the front, so the rows need no sorting and new ones can go anywhere. Looking
  // up kMessage4Open, 1017, passes 101, 1006, 1014 and 1015 and stops at the fifth row.
  for (const auto& entry : table) {
    // The first match wins, so a second row with the same id would never be found. A row whose
    // text is nullptr would look to the caller just like a missing id.
    if (entry.id == id) return entry.text;
  }
  // Reached for an empty table or an unknown id, such as kMessage1Open, 1067, in the programmer's
  // strings. Callers have to check for nullptr before using the result as text.
  return nullptr;
}

}  // namespace res

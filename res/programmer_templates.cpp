#include "dialog_template.h"

#include <cstring>

namespace res {
namespace {

using K = ControlKind;
using L = ListSource;

// Dialog 102: "Halvon USB Siren Programmer". The seven message slots fill the left side from the
// top in the order shown (Message 1 to Message 7); the right column holds the commands, Verify,
// Siren Usage and the logo; the status line runs across the bottom.
constexpr ControlTemplate kMainControls[] = {
    // Slot 6, shown as Message 1.
    {1092, K::GroupBox, "Message 1", 7, 7, 407, 49},
    {1066, K::Edit, "", 11, 18, 397, 14, kBorder | kAutoHScroll},
    {1067, K::PushButton, "WAV &1 Open", 11, 34, 50, 14},
    {1068, K::Text, "Stereo", 74, 34, 20, 8, kHidden},
    {1069, K::Text, "22k Samps/s", 74, 42, 66, 8, kHidden},
    {1070, K::Text, "x-bit", 74, 34, 20, 8},
    {1071, K::Text, "No Of Samples", 74, 42, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 37, 36, 8},
    {1072, K::ComboBox, "", 189, 34, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 37, 32, 8},
    {1078, K::ComboBox, "", 272, 34, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {1100, K::Text, "Beacon", 338, 37, 26, 8},
    {1073, K::ComboBox, "", 366, 34, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    // Slot 0, shown as Message 2.
    {1093, K::GroupBox, "Message 2", 7, 59, 407, 49},
    {1011, K::Edit, "", 11, 70, 397, 14, kBorder | kAutoHScroll},
    {1014, K::PushButton, "WAV &2 Open", 11, 86, 50, 14},
    {1020, K::Text, "Stereo", 74, 86, 20, 8, kHidden},
    {1023, K::Text, "22k Samps/s", 74, 94, 66, 8, kHidden},
    {1026, K::Text, "x-bit", 74, 86, 20, 8},
    {1029, K::Text, "No Of Samples", 74, 94, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 89, 36, 8},
    {1039, K::ComboBox, "", 189, 86, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 89, 32, 8},
    {1079, K::ComboBox, "", 272, 86, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {1101, K::Text, "Beacon", 338, 89, 26, 8},
    {1044, K::ComboBox, "", 366, 86, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    // Slot 1, shown as Message 3.
    {1094, K::GroupBox, "Message 3", 7, 112, 407, 49},
    {1012, K::Edit, "", 11, 123, 397, 14, kBorder | kAutoHScroll},
    {1015, K::PushButton, "WAV &3 Open", 11, 139, 50, 14},
    {1021, K::Text, "Stereo", 74, 139, 20, 8, kHidden},
    {1024, K::Text, "22k Samps/s", 74, 147, 66, 8, kHidden},
    {1027, K::Text, "x-bit", 74, 139, 20, 8},
    {1030, K::Text, "No Of Samples", 74, 147, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 142, 36, 8},
    {1041, K::ComboBox, "", 189, 139, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 142, 32, 8},
    {1080, K::ComboBox, "", 272, 139, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {1102, K::Text, "Beacon", 338, 142, 26, 8},
    {1045, K::ComboBox, "", 366, 139, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    // Slot 2, shown as Message 4.
    {1095, K::GroupBox, "Message 4", 7, 163, 407, 49},
    {1013, K::Edit, "", 11, 174, 397, 14, kBorder | kAutoHScroll},
    {1017, K::PushButton, "WAV &4 Open", 11, 190, 50, 14},
    {1022, K::Text, "Stereo", 74, 190, 20, 8, kHidden},
    {1025, K::Text, "22k Samps/s", 74, 198, 66, 8, kHidden},
    {1028, K::Text, "x-bit", 74, 190, 20, 8},
    {1031, K::Text, "No Of Samples", 74, 198, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 193, 36, 8},
    {1042, K::ComboBox, "", 189, 190, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 193, 32, 8},
    {1083, K::ComboBox, "", 272, 190, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {1103, K::Text, "Beacon", 338, 193, 26, 8},
    {1046, K::ComboBox, "", 366, 190, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    // Slot 3, shown as Message 5.
    {1096, K::GroupBox, "Message 5", 7, 216, 407, 49},
    {1034, K::Edit, "", 11, 227, 397, 14, kBorder | kAutoHScroll},
    {1035, K::PushButton, "WAV &5 Open", 11, 243, 50, 14},
    {1036, K::Text, "Stereo", 74, 243, 20, 8, kHidden},
    {1037, K::Text, "22k Samps/s", 74, 251, 66, 8, kHidden},
    {1038, K::Text, "x-bit", 74, 243, 20, 8},
    {1043, K::Text, "No Of Samples", 74, 251, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 246, 36, 8},
    {1047, K::ComboBox, "", 189, 243, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 246, 32, 8},
    {1084, K::ComboBox, "", 272, 243, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {1104, K::Text, "Beacon", 338, 246, 26, 8},
    {1048, K::ComboBox, "", 366, 243, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    // Slot 4, shown as Message 6.
    {1097, K::GroupBox, "Message 6", 7, 267, 407, 49},
    {1049, K::Edit, "", 11, 278, 397, 14, kBorder | kAutoHScroll},
    {1050, K::PushButton, "WAV &6 Open", 11, 294, 50, 14},
    {1051, K::Text, "Stereo", 74, 294, 20, 8, kHidden},
    {1052, K::Text, "22k Samps/s", 74, 302, 66, 8, kHidden},
    {1053, K::Text, "x-bit", 74, 294, 20, 8},
    {1054, K::Text, "No Of Samples", 74, 302, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 297, 36, 8},
    {1055, K::ComboBox, "", 189, 294, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 297, 32, 8},
    {1085, K::ComboBox, "", 272, 294, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {1105, K::Text, "Beacon", 338, 297, 26, 8},
    {1056, K::ComboBox, "", 366, 294, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    // Slot 5, shown as Message 7.
    {1098, K::GroupBox, "Message 7", 7, 320, 407, 49},
    {1058, K::Edit, "", 11, 331, 397, 14, kBorder | kAutoHScroll},
    {1059, K::PushButton, "WAV &7 Open", 11, 347, 50, 14},
    {1060, K::Text, "Stereo", 74, 347, 20, 8, kHidden},
    {1061, K::Text, "22k Samps/s", 74, 355, 66, 8, kHidden},
    {1062, K::Text, "x-bit", 74, 347, 20, 8},
    {1063, K::Text, "No Of Samples", 74, 355, 66, 8},
    {kNoId, K::Text, "Siren Tone", 150, 350, 36, 8},
    {1064, K::ComboBox, "", 189, 347, 35, 120, kVScroll | kAutoHScroll, L::SirenTone},
    {kNoId, K::Text, "Siren Vol", 237, 350, 32, 8},
    {1086, K::ComboBox, "", 272, 347, 35, 100, kVScroll | kAutoHScroll, L::SirenVol},
    {1106, K::Text, "Beacon", 338, 350, 26, 8},
    {1065, K::ComboBox, "", 366, 347, 43, 60, kVScroll | kAutoHScroll, L::Beacon},
    // The right column.
    {2, K::PushButton, "&Quit", 421, 11, 50, 16},
    {1033, K::PushButton, "&Program", 421, 33, 50, 14, kNotify},
    {1002, K::CheckBox, "Verify", 421, 54, 35, 10},
    {1057, K::PushButton, "&Help", 421, 74, 50, 14},
    {kNoId, K::GroupBox, "Siren Usage", 420, 103, 51, 57},
    {1089, K::RadioButton, "Gas", 423, 113, 28, 10, kGroupStart},
    {1090, K::RadioButton, "Fire", 423, 124, 28, 10},
    {1091, K::RadioButton, "Ind. (DC)", 423, 135, 46, 10},
    {1099, K::RadioButton, "Ind. (AC)", 423, 146, 46, 10},
    // How much of the chip the chosen recordings will take.
    {kNoId, K::Text, "Flash Use", 421, 163, 50, 8},
    {1107, K::Meter, "Flash Use", 421, 172, 50, 8},
    {1081, K::Picture, "dip-badge", 420, 181, 51, 28, kHidden},
    {1076, K::Picture, "logo", 425, 240, 38, 126},
    // The status line.
    {1082, K::Text, "Static", 7, 369, 464, 8},
    {1005, K::Text, "USB Connection", 7, 383, 78, 8},
    {1007, K::Text, "Flash Status", 88, 383, 67, 8},
    {1040, K::Text, "Flash ID", 171, 383, 69, 8},
    {1077, K::Picture, "firmware-banner", 322, 378, 136, 13, kHidden},
    // Bench controls and hidden options: created and wired, never shown.
    {1, K::DefaultPushButton, "OK", 421, 166, 50, 14, kHidden | kDisabled},
    {1000, K::PushButton, "&Setup USB", 421, 182, 50, 14, kHidden | kDisabled},
    {1008, K::PushButton, "&R.E.S.", 421, 198, 50, 14, kHidden | kDisabled},
    {1003, K::PushButton, "&Erase Flash", 421, 214, 50, 14, kHidden | kDisabled},
    {1009, K::PushButton, "Test &Write", 421, 230, 50, 14, kHidden | kDisabled},
    {1032, K::Edit, "", 421, 246, 50, 14, kHidden | kDisabled | kBorder | kAutoHScroll},
    {1010, K::PushButton, "Test Rea&d", 421, 262, 50, 14, kHidden | kDisabled},
    {1004, K::PushButton, "C&lose USB", 421, 278, 50, 14, kHidden | kDisabled},
    {1019, K::PushButton, "Pro&gram", 421, 294, 50, 14, kHidden},
    {1074, K::PushButton, "HEX Test", 421, 310, 50, 14, kHidden},
    {1006, K::CheckBox, "&Verbose", 421, 326, 50, 10, kHidden | kDisabled},
    {1018, K::CheckBox, "ADPCM", 421, 338, 50, 10, kHidden | kDisabled},
    {1075, K::CheckBox, "Firmware", 421, 350, 50, 10, kHidden},
};

// Dialog 100: the About box.
constexpr ControlTemplate kAboutControls[] = {
    {kNoId, K::Icon, "icon", 11, 17, 20, 20},
    {kNoId, K::Text, "Halvon Siren Programmer 1.0", 40, 25, 119, 8},
    {kNoId, K::Text, "Copyright \u00a9 2026 Halvon", 40, 41, 114, 8},
    {1, K::DefaultPushButton, "OK", 181, 7, 50, 16, kGroupStart},
};

// Menu 129.
constexpr MenuItem kMenu[] = {
    {0, kNoId, "&File"},
    {1, 32779, "Load &Configuration"},
    {1, 32780, "&Save Configuration"},
    {1, kNoId, nullptr},
    {1, 32771, "E&xit"},
    {0, kNoId, "&Tools"},
    {1, 32778, "Siren &Reader"},
    {1, 32781, "Siren &Writer"},
    {1, kNoId, "&Preview"},
    {2, 32784, "Message &1"},
    {2, 32785, "Message &2"},
    {2, 32786, "Message &3"},
    {2, 32787, "Message &4"},
    {2, 32788, "Message &5"},
    {2, 32789, "Message &6"},
    {2, 32790, "Message &7"},
    {1, kNoId, "&Advanced"},
    {2, 32777, "Update &Firmware with WAVs"},
    {2, 32782, "Update Firm&ware Only"},
    {2, 32783, "DIP Switch 32 Tone"},
    {0, kNoId, "&Help"},
    {1, 32775, "&Help"},
    {1, 32773, "&About"},
};

// The string table: tool tips under the id of their control, and the system menu's About item.
constexpr StringEntry kStrings[] = {
    {101, "&About Halvon Programmer..."},
    {1006, "PC will verify siren after programming..."},
    {1014, "Select a voice message for stage 1..."},
    {1015, "Select a voice message for stage 2..."},
    {1017, "Select a voice message for stage 3..."},
    {1035, "Select a voice message for stage 4..."},
};

}  // namespace

const DialogTemplate kProgrammerDialog{102, "Halvon USB Siren Programmer", 478, 398,
                                       "MS Shell Dlg", 8, kMainControls, 129};
const DialogTemplate kProgrammerAbout{100, "About Halvon USB Siren Programmer", 238, 86,
                                      "MS Shell Dlg", 8, kAboutControls};
const std::span<const MenuItem> kProgrammerMenu = kMenu;
const std::span<const StringEntry> kProgrammerStrings = kStrings;

const char* FindString(std::span<const StringEntry> table, int id) {
  for (const auto& entry : table) {
    if (entry.id == id) return entry.text;
  }
  return nullptr;
}

}  // namespace res

#pragma once

#include <array>

#include "image/siren_setup.h"

// The controls of each message slot, by slot index (slot 6 is the top box, "Message 1").
struct SlotControls {
  int group, edit, open, tone, beacon, beaconLabel, volume, channels, rate, bits, samples;
};

inline constexpr std::array<SlotControls, image::kSlotCount> kSlotControls = {{
    {1093, 1011, 1014, 1039, 1044, 1101, 1079, 1020, 1023, 1026, 1029},
    {1094, 1012, 1015, 1041, 1045, 1102, 1080, 1021, 1024, 1027, 1030},
    {1095, 1013, 1017, 1042, 1046, 1103, 1083, 1022, 1025, 1028, 1031},
    {1096, 1034, 1035, 1047, 1048, 1104, 1084, 1036, 1037, 1038, 1043},
    {1097, 1049, 1050, 1055, 1056, 1105, 1085, 1051, 1052, 1053, 1054},
    {1098, 1058, 1059, 1064, 1065, 1106, 1086, 1060, 1061, 1062, 1063},
    {1092, 1066, 1067, 1072, 1073, 1100, 1078, 1068, 1069, 1070, 1071},
}};

// The Siren Usage radios in the order of m_nUsage.
inline constexpr std::array<int, 4> kUsageRadios = {1089, 1090, 1091, 1099};

// The captions of the group boxes 1092..1098 for each usage.
inline constexpr const char* kUsageCaptions[4][image::kSlotCount] = {
    {"Default Warning Message", "Stage 1: Alert", "Stage 2: Gas Release Imminent",
     "Stage 3: Gas Released", "(Not Used)", "(Not Used)", "Gas Release on Hold"},
    {"Default Warning Message", "Stage 1: Alert", "Stage 2: Evacuate", "(Not Used)",
     "Test Message", "Test Over Message", "(Not Used)"},
    {"Message 1", "Message 2", "Message 3", "Message 4", "Message 5", "Message 6", "Message 7"},
    {"Message 1", "Message 2", "Message 3", "Message 4", "Not Available", "Not Available",
     "Not Available"},
};
inline constexpr int kFirstGroupBox = 1092;

// The controls of slots 3 to 5 that the Ind. (AC) usage disables, in the order they change.
inline constexpr std::array<int, 15> kUpperSlotControls = {
    1034, 1049, 1058, 1035, 1050, 1059, 1047, 1055, 1064, 1084, 1085, 1086, 1048, 1056, 1065};

// Window ids.
enum ControlId : int {
  kOk = 1,
  kQuit = 2,
  kVerify = 1002,
  kUsbConnection = 1005,
  kVerbose = 1006,
  kFlashStatus = 1007,
  kCompression = 1018,
  kTestReadAddress = 1032,
  kProgram = 1033,
  kFlashId = 1040,
  kHelp = 1057,
  kHexTest = 1074,
  kFirmware = 1075,
  kFirmwareBanner = 1077,
  kDipBadge = 1081,
  kFirmwareLine = 1082,
  kSetupUsb = 1000,
  kReadSignature = 1008,
  kEraseFlash = 1003,
  kTestWrite = 1009,
  kTestRead = 1010,
  kCloseUsb = 1004,
  kProgramWithoutSetup = 1019,
  kCapacityMeter = 1107,
};
enum CommandId : int {
  kFileExit = 32771, kAbout = 32773, kHelpCommand = 32775, kUpdateFirmwareWithWavs = 32777,
  kSirenReader = 32778, kLoadConfiguration = 32779, kSaveConfiguration = 32780,
  kSirenWriter = 32781, kUpdateFirmwareOnly = 32782, kDipSwitch32Tone = 32783,
  kPreviewMessage1 = 32784,  // to 32790: Preview of Message 1 to 7, by the number shown
};

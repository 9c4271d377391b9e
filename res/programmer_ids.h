#pragma once

#include "dialog_template.h"

// The ids of Halvon Siren Programmer: its templates, controls, menu commands and strings. The
// templates, the window code and the tests name every id from here. The numbers are those of the
// original resources and stay as they are: settings, tests and tool tips are keyed by them.
namespace res::programmer {

enum Resource : int {
  kAboutBox = 100,
  kMainDialog = 102,
  kMainMenu = 129,
  kSpeakTextDialog = 130,
};

// The controls of the main window. The seven message boxes are named by the number they show
// ("Message 1" is slot 6, "Message 2" to "Message 7" are slots 0 to 5). Each box's Loudness
// label came after the original resources, with the next free numbers.
enum Control : int {
  kOk = kIdOk,  // hidden; also the About box's OK
  kQuit = kIdCancel,

  kMessage1Group = 1092,
  kMessage1Path = 1066,
  kMessage1Open = 1067,
  kMessage1Channels = 1068,
  kMessage1Rate = 1069,
  kMessage1Bits = 1070,
  kMessage1Samples = 1071,
  kMessage1Tone = 1072,
  kMessage1Volume = 1078,
  kMessage1BeaconLabel = 1100,
  kMessage1Beacon = 1073,
  kMessage1Loudness = 1109,

  kMessage2Group = 1093,
  kMessage2Path = 1011,
  kMessage2Open = 1014,
  kMessage2Channels = 1020,
  kMessage2Rate = 1023,
  kMessage2Bits = 1026,
  kMessage2Samples = 1029,
  kMessage2Tone = 1039,
  kMessage2Volume = 1079,
  kMessage2BeaconLabel = 1101,
  kMessage2Beacon = 1044,
  kMessage2Loudness = 1110,

  kMessage3Group = 1094,
  kMessage3Path = 1012,
  kMessage3Open = 1015,
  kMessage3Channels = 1021,
  kMessage3Rate = 1024,
  kMessage3Bits = 1027,
  kMessage3Samples = 1030,
  kMessage3Tone = 1041,
  kMessage3Volume = 1080,
  kMessage3BeaconLabel = 1102,
  kMessage3Beacon = 1045,
  kMessage3Loudness = 1111,

  kMessage4Group = 1095,
  kMessage4Path = 1013,
  kMessage4Open = 1017,
  kMessage4Channels = 1022,
  kMessage4Rate = 1025,
  kMessage4Bits = 1028,
  kMessage4Samples = 1031,
  kMessage4Tone = 1042,
  kMessage4Volume = 1083,
  kMessage4BeaconLabel = 1103,
  kMessage4Beacon = 1046,
  kMessage4Loudness = 1112,

  kMessage5Group = 1096,
  kMessage5Path = 1034,
  kMessage5Open = 1035,
  kMessage5Channels = 1036,
  kMessage5Rate = 1037,
  kMessage5Bits = 1038,
  kMessage5Samples = 1043,
  kMessage5Tone = 1047,
  kMessage5Volume = 1084,
  kMessage5BeaconLabel = 1104,
  kMessage5Beacon = 1048,
  kMessage5Loudness = 1113,

  kMessage6Group = 1097,
  kMessage6Path = 1049,
  kMessage6Open = 1050,
  kMessage6Channels = 1051,
  kMessage6Rate = 1052,
  kMessage6Bits = 1053,
  kMessage6Samples = 1054,
  kMessage6Tone = 1055,
  kMessage6Volume = 1085,
  kMessage6BeaconLabel = 1105,
  kMessage6Beacon = 1056,
  kMessage6Loudness = 1114,

  kMessage7Group = 1098,
  kMessage7Path = 1058,
  kMessage7Open = 1059,
  kMessage7Channels = 1060,
  kMessage7Rate = 1061,
  kMessage7Bits = 1062,
  kMessage7Samples = 1063,
  kMessage7Tone = 1064,
  kMessage7Volume = 1086,
  kMessage7BeaconLabel = 1106,
  kMessage7Beacon = 1065,
  kMessage7Loudness = 1115,

  // The right column.
  kProgram = 1033,
  kVerify = 1002,
  kHelp = 1057,
  kUsageGas = 1089,
  kUsageFire = 1090,
  kUsageIndustrialDc = 1091,
  kUsageIndustrialAc = 1099,
  kCapacityMeter = 1107,
  kDipBadge = 1081,
  kLogo = 1076,

  // The status line.
  kFirmwareLine = 1082,
  kUsbConnection = 1005,
  kFlashStatus = 1007,
  kFlashId = 1040,
  kFirmwareBanner = 1077,
  kFlowEnding = 1108,

  // Bench controls and hidden options.
  kSetupUsb = 1000,
  kReadSignature = 1008,
  kEraseFlash = 1003,
  kTestWrite = 1009,
  kTestReadAddress = 1032,
  kTestRead = 1010,
  kCloseUsb = 1004,
  kProgramWithoutSetup = 1019,
  kHexTest = 1074,
  kVerbose = 1006,
  kCompression = 1018,
  kFirmware = 1075,
};

// The commands of the main menu.
enum Command : int {
  kFileExit = 32771,
  kAbout = 32773,
  kHelpCommand = 32775,
  kUpdateFirmwareWithWavs = 32777,
  kSirenReader = 32778,
  kLoadConfiguration = 32779,
  kSaveConfiguration = 32780,
  kSirenWriter = 32781,
  kUpdateFirmwareOnly = 32782,
  kDipSwitch32Tone = 32783,
  // Preview of Message 1 to 7, by the number shown; the code counts on them being consecutive.
  kPreviewMessage1 = 32784,
  kPreviewMessage2 = 32785,
  kPreviewMessage3 = 32786,
  kPreviewMessage4 = 32787,
  kPreviewMessage5 = 32788,
  kPreviewMessage6 = 32789,
  kPreviewMessage7 = 32790,
  // Program, the Siren Writer and Update Firmware Only write only what must change.
  kWriteOnlyChanges = 32791,
  // The sound of every message: brought to the target loudness, the silence at its ends cut.
  kMatchLoudness = 32792,
  kTrimSilence = 32793,
  // A message spoken from text into a WAV file.
  kSpeakText = 32794,
};

// The controls of the Speak Text dialog; Cancel (Close once a recording is saved) is kIdCancel.
enum SpeakTextControl : int {
  kSpeechText = 1200,
  kSpeechVoice = 1201,
  kSpeechSpeed = 1202,
  kSpeechSlot = 1203,
  kSpeechPreview = 1204,
  kSpeechSave = 1205,
  kSpeechSound = 1206,  // what Preview does, or why it cannot play
  kSpeechClose = kIdCancel,
};

// The string table's own entries; tool tips are filed under the id of their control.
enum String : int {
  kAboutMenuItem = 101,
};

}  // namespace res::programmer

/*
 * Checks the dialog templates, the programmer's menu and the string tables as plain data, without
 * building a window. Dialogs() pairs each template with the controls the code expects in it,
 * taking the main window's from MainWindowControls(). One test walks these pairs for repeated ids,
 * another looks up each expected control and compares its kind, list and flags. The last test uses
 * no pairs: it matches connected commands to menu items and string ids to controls.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/slot_controls.h"
#include "autorun_ids.h"
#include "dialog_template.h"
#include "programmer_ids.h"

namespace {

using K = res::ControlKind;
using L = res::ListSource;

// What the code takes a control for: the widget it casts the control to, for a choice box the
// list it expects in it, and the flags that make the widget the one it casts to.
struct Expected {
  int id;
  K kind;
  // Compared exactly, so an entry that leaves this out requires a control with no list source.
  L list = L::None;
  // Only the bits set here are required; the default 0 demands nothing.
  unsigned flags = 0;
};

struct Dialog {
  const char* name;
  // A reference, so the template must outlive the vector that Dialogs() returns.
  const res::DialogTemplate& dialog;
  std::vector<Expected> expected;
};

// The kind test goes from this list to the template, not back: a template control missing here is
// not reported. A control that the code newly casts needs its own entry.
std::vector<Expected> MainWindowControls() {
  using namespace res::programmer;
  std::vector<Expected> expected;
  for (const SlotControls& slot : kSlotControls) {
    // The three combo boxes share a kind and differ only in their list, so swapped tone and volume
    // ids would still be caught.
    expected.insert(expected.end(), {{slot.group, K::GroupBox},
                                     {slot.edit, K::Edit},
                                     {slot.open, K::PushButton},
                                     {slot.tone, K::ComboBox, L::SirenTone},
                                     {slot.beacon, K::ComboBox, L::Beacon},
                                     {slot.volume, K::ComboBox, L::SirenVol},
                                     {slot.beaconLabel, K::Text},
                                     {slot.channels, K::Text},
                                     {slot.rate, K::Text},
                                     {slot.bits, K::Text},
                                     {slot.samples, K::Text},
                                     {slot.loudness, K::Text}});
  }
  // Relies on the group box ids being consecutive, one for each slot from kFirstGroupBox on.
  for (int i = 0; i < image::kSlotCount; ++i) expected.push_back({kFirstGroupBox + i, K::GroupBox});
  for (int id : kUsageRadios) expected.push_back({id, K::RadioButton});
  for (int id : {kQuit, kProgram, kHelp, kSetupUsb, kReadSignature, kEraseFlash, kTestWrite,
                 kTestRead, kCloseUsb, kProgramWithoutSetup, kHexTest}) {
    expected.push_back({id, K::PushButton});
  }
  for (int id : {kVerify, kVerbose, kCompression, kFirmware}) expected.push_back({id, K::CheckBox});
  for (int id : {kUsbConnection, kFlashStatus, kFlashId, kFirmwareLine}) {
    expected.push_back({id, K::Text});
  }
  for (int id : {kFirmwareBanner, kDipBadge, kLogo}) expected.push_back({id, K::Picture});
  expected.insert(
      expected.end(),
      {{kOk, K::DefaultPushButton}, {kTestReadAddress, K::Edit}, {kCapacityMeter, K::Meter}});
  return expected;
}

std::vector<Dialog> Dialogs() {
  using namespace res::autorun;
  return {
      {"programmer", res::kProgrammerDialog, MainWindowControls()},
      {"programmer About", res::kProgrammerAbout, {{res::kIdOk, K::DefaultPushButton}}},
      {"autorun",
       res::kAutorunDialog,
       {{kViewGuide, K::DefaultPushButton}, {kInstall, K::PushButton}, {kCancel, K::PushButton}}},
      {"autorun About", res::kAutorunAbout, {{res::kIdOk, K::DefaultPushButton}}},
      {"programmer Speak Text",
       res::kProgrammerSpeakText,
       {{res::programmer::kSpeechText, K::Edit, L::None, res::kMultiLine},
        {res::programmer::kSpeechVoice, K::ComboBox},
        {res::programmer::kSpeechSpeed, K::SpinBox},
        {res::programmer::kSpeechSlot, K::ComboBox, L::None, res::kDropDownList},
        {res::programmer::kSpeechSound, K::Text},
        {res::programmer::kSpeechPreview, K::PushButton},
        {res::programmer::kSpeechSave, K::DefaultPushButton},
        {res::programmer::kSpeechClose, K::PushButton}}},
  };
}

TEST(TemplateIds, AreUniqueWithinEachDialogAndItsMenu) {
  for (const Dialog& d : Dialogs()) {
    // Starts empty for each dialog, because different dialogs may share an id, as both About boxes
    // do with kIdOk.
    std::set<int> seen;
    for (const auto& c : d.dialog.controls) {
      // kNoId marks controls without an id of their own, so it may occur many times.
      if (c.id == res::kNoId) continue;
      EXPECT_TRUE(seen.insert(c.id).second) << d.name << ": " << c.id;
    }
  }
  // Menu ids are compared with one another here, not with the control ids above.
  std::set<int> commands;
  for (const auto& item : res::kProgrammerMenu) {
    if (item.id == res::kNoId) continue;
    EXPECT_TRUE(commands.insert(item.id).second) << item.id;
  }
}

// A control of another kind than the code expects would be a null widget at its first cast.
TEST(TemplateIds, EveryControlIsOfTheKindTheCodeTakesItFor) {
  for (const Dialog& d : Dialogs()) {
    for (const Expected& e : d.expected) {
      SCOPED_TRACE(std::string(d.name) + ": " + std::to_string(e.id));
      // Gathers every match instead of stopping at the first, so a missing id (0 found) and a
      // repeated one (2 found) both fail.
      std::vector<const res::ControlTemplate*> found;
      for (const auto& c : d.dialog.controls) {
        if (c.id == e.id) found.push_back(&c);
      }
      // Must be an ASSERT: with nothing found, found[0] below would read past the end of an empty
      // vector. A failure ends the whole test, leaving later entries unchecked.
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0]->kind, e.kind);
      EXPECT_EQ(found[0]->list, e.list);
      // Masking lets the template carry further flags: an entry asking for kMultiLine passes
      // whatever other bits are set.
      EXPECT_EQ(found[0]->flags & e.flags, e.flags);
    }
  }
}

// Every command the window connects is an item of the menu, and every tool tip belongs to a
// control of the window.
TEST(TemplateIds, CommandsAreInTheMenuAndToolTipsOnControls) {
  using namespace res::programmer;
  std::vector<int> connected = {kFileExit,           kAbout,
                                kHelpCommand,        kUpdateFirmwareWithWavs,
                                kSirenReader,        kLoadConfiguration,
                                kSaveConfiguration,  kSirenWriter,
                                kUpdateFirmwareOnly, kDipSwitch32Tone,
                                kWriteOnlyChanges,   kMatchLoudness,
                                kTrimSilence,        kSpeakText};
  // The preview commands must have consecutive ids, starting at kPreviewMessage1.
  for (int n = 0; n < image::kSlotCount; ++n) connected.push_back(kPreviewMessage1 + n);
  for (int id : connected) {
    int items = 0;
    // An item counts only if it also has a text, so an id on an item with null text leaves the
    // count at 0 and fails.
    for (const auto& item : res::kProgrammerMenu) items += item.id == id && item.text ? 1 : 0;
    EXPECT_EQ(items, 1) << id;
  }
  EXPECT_NE(res::FindString(res::kProgrammerStrings, kAboutMenuItem), nullptr);
  for (const auto& entry : res::kProgrammerStrings) {
    // This string is looked up by its own id above and belongs to no control; every other entry
    // must share its id with exactly one control.
    if (entry.id == kAboutMenuItem) continue;
    int controls = 0;
    for (const auto& c : res::kProgrammerDialog.controls) controls += c.id == entry.id ? 1 : 0;
    EXPECT_EQ(controls, 1) << entry.id;
  }
  for (int id : {res::autorun::kAutomationFailed, res::autorun::kAboutMenuItem}) {
    EXPECT_NE(res::FindString(res::kAutorunStrings, id), nullptr) << id;
  }
}

}  // namespace

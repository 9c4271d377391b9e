/*
 * Moves the window's members to and from named values in one settings group. ReadSettings fills
 * the members and leaves showing them to its caller; the three writers store the members as they
 * stand, without looking at the controls. Reader and writers must agree on every key, since a key
 * that is not found reads as 0, an empty text or the default loudness. Each function closes the
 * group it opens, so the caller's settings object comes back at the level it had.
 */
#include <QSettings>

#include "app/menu_choices.h"
#include "app/siren_programmer_dlg.h"
#include "image/message_sound.h"
#include "image/slot_numbering.h"

// The choices of the window between runs, in the section "Settings". The per-slot values are
// numbered by slot index + 1, except the volumes, which go by the number shown on screen.
namespace {

constexpr const char* kSection = "Settings";

QString Numbered(const char* pattern, int number) {
  return QString::fromLatin1(pattern).arg(number);
}

// Integers are kept as 32-bit values: -1 (a list without a selection) stays -1.
int ReadInt(QSettings& settings, const QString& name) {
  // Going through 64 bits accepts both spellings of -1: the text 4294967295 also becomes -1.
  // Missing or non-numeric values give 0, and larger numbers keep just their low 32 bits.
  return int(uint32_t(settings.value(name, 0).toLongLong()));
}

std::string ReadString(QSettings& settings, const QString& name) {
  return settings.value(name, QString()).toString().toStdString();
}

void WriteString(QSettings& settings, const QString& name, const std::string& value) {
  settings.setValue(name, QString::fromStdString(value));
}

// Slot 0 gives "WAV1 Location"; "WAV Location" without a number is a different key, the folder.
QString WavName(int slot) { return Numbered("WAV%1 Location", slot + 1); }

// The integrated loudness Match Loudness aims at, in LUFS: a number from the settings, the
// default where it is none or lies outside what a voice message can sensibly be brought to.
constexpr const char* kLoudnessTargetName = "Loudness Target";

double ReadLoudnessTarget(QSettings& settings) {
  bool number = false;
  const double target =
      settings.value(QString::fromLatin1(kLoudnessTargetName)).toString().toDouble(&number);
  // Both ends of the range are accepted. A stored "nan" parses as a number but fails the
  // comparisons, so it too gives the default.
  return number && target >= image::kLowestLoudnessTarget && target <= image::kHighestLoudnessTarget
             ? target
             : image::kDefaultLoudnessTarget;
}

}  // namespace

void CSirenProgrammerDlg::ReadSettings(QSettings& settings) {
  settings.beginGroup(QString::fromLatin1(kSection));
  for (int s = 0; s < image::kSlotCount; ++s) {
    // One stored path fills both the setup's copy and the edit box's text, so the two start out
    // equal; the writers store the edit's text.
    m_setup.m_strWavPath[s] = m_strWavEdit[s] = ReadString(settings, WavName(s));
  }
  m_bCompression = ReadInt(settings, QStringLiteral("Compression"));
  m_bVerbose = ReadInt(settings, QStringLiteral("Verbose"));
  m_setup.m_bVerify = ReadInt(settings, QStringLiteral("Verify"));
  for (const MenuChoice& choice : kMenuChoices) {
    // Any nonzero value becomes 1, so a stored 2 reads as 1.
    this->*choice.member = ReadInt(settings, QString::fromLatin1(choice.setting)) != 0 ? 1 : 0;
  }
  m_dLoudnessTarget = ReadLoudnessTarget(settings);
  for (int s = 0; s < image::kSlotCount; ++s) {
    // No range check is made here: a position outside the list is shown as no selection by
    // DoDataExchange. A missing key gives 0, the first entry, not -1.
    m_setup.m_nTone[s] = ReadInt(settings, Numbered("Tone %1", s + 1));
  }
  for (int s = 0; s < image::kSlotCount; ++s) {
    m_setup.m_nBeacon[s] = ReadInt(settings, Numbered("Bcn %1", s + 1));
  }
  for (int shown = 1; shown <= image::kSlotCount; ++shown) {
    // The key carries the number on screen and the array index is the slot it maps to;
    // WriteAllSettings uses the same mapping, so each volume returns to its own slot.
    m_setup.m_nVolume[image::SlotOfDisplayNumber(shown)] =
        ReadInt(settings, Numbered("Vol %1", shown));
  }
  m_nUsage = ReadInt(settings, QStringLiteral("Usage"));
  m_firmware.m_strHexDir = ReadString(settings, QStringLiteral("HEX Location"));
  m_strWavDir = ReadString(settings, QStringLiteral("WAV Location"));
  m_strHfgDir = ReadString(settings, QStringLiteral("HFG Location"));
  m_strHmgDir = ReadString(settings, QStringLiteral("HMG Location"));
  settings.endGroup();
}

void CSirenProgrammerDlg::WriteAllSettings(QSettings& settings) {
  settings.beginGroup(QString::fromLatin1(kSection));
  for (int s = 0; s < image::kSlotCount; ++s) WriteString(settings, WavName(s), m_strWavEdit[s]);
  settings.setValue(QStringLiteral("Compression"), m_bCompression);
  settings.setValue(QStringLiteral("Verbose"), m_bVerbose);
  settings.setValue(QStringLiteral("Verify"), m_setup.m_bVerify);
  for (const MenuChoice& choice : kMenuChoices) {
    settings.setValue(QString::fromLatin1(choice.setting), this->*choice.member);
  }
  settings.setValue(QString::fromLatin1(kLoudnessTargetName), m_dLoudnessTarget);
  for (int s = 0; s < image::kSlotCount; ++s) {
    settings.setValue(Numbered("Tone %1", s + 1), m_setup.m_nTone[s]);
  }
  for (int s = 0; s < image::kSlotCount; ++s) {
    settings.setValue(Numbered("Bcn %1", s + 1), m_setup.m_nBeacon[s]);
  }
  for (int shown = 1; shown <= image::kSlotCount; ++shown) {
    settings.setValue(Numbered("Vol %1", shown),
                      m_setup.m_nVolume[image::SlotOfDisplayNumber(shown)]);
  }
  settings.setValue(QStringLiteral("Usage"), m_nUsage);
  WriteString(settings, QStringLiteral("HEX Location"), m_firmware.m_strHexDir);
  WriteString(settings, QStringLiteral("WAV Location"), m_strWavDir);
  WriteString(settings, QStringLiteral("HFG Location"), m_strHfgDir);
  WriteString(settings, QStringLiteral("HMG Location"), m_strHmgDir);
  settings.endGroup();
  // Writes pending changes out now instead of leaving it to the settings object's destruction or
  // the event loop.
  settings.sync();
}

// Stores five values, the paths of slots 0 to 2 and two flags; other keys keep what was last
// written to them.
void CSirenProgrammerDlg::WriteExitSettings(QSettings& settings) {
  settings.beginGroup(QString::fromLatin1(kSection));
  for (int s = 0; s < 3; ++s) WriteString(settings, WavName(s), m_strWavEdit[s]);
  settings.setValue(QStringLiteral("Compression"), m_bCompression);
  settings.setValue(QStringLiteral("Verbose"), m_bVerbose);
  settings.endGroup();
  settings.sync();
}

void CSirenProgrammerDlg::WriteMenuChoiceSetting(QSettings& settings, int command) {
  const MenuChoice* choice = FindMenuChoice(command);
  // A command that is no menu choice leaves the settings untouched.
  if (choice == nullptr) return;
  settings.beginGroup(QString::fromLatin1(kSection));
  // Stores the value the member holds at the call, so a change to the choice has to be made before
  // calling.
  settings.setValue(QString::fromLatin1(choice->setting), this->*choice->member);
  settings.endGroup();
  settings.sync();
}

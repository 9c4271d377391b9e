#pragma once

#include <QAudioDevice>
#include <QDialog>
#include <QHash>
#include <QSize>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/message_measures.h"
#include "flows/context.h"
#include "flows/ending_words.h"
#include "flows/firmware_choice.h"
#include "flows/outcome.h"
#include "image/siren_image_preparation.h"
#include "image/siren_setup.h"
#include "spi/cable_library.h"
#include "spi/flash_link.h"
#include "ui/progress_window.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

class QAction;
class QMenu;
class QMenuBar;
class QSettings;

namespace ui {
class BuiltDialog;
}

// What the window is given from outside; tests replace each part.
struct ProgrammerEnvironment {
  ui::Prompter* prompter = nullptr;  // default: boxes and dialogs on the window
  std::string appDir;                // default: the running program's folder
  std::string workFolder;            // default: the user's work folder for audio files
  std::string cable;                 // default: settings value "Cable", HALVON_CABLE above it
  std::function<bool(const QUrl&)> openUrl;       // default: the desktop's browser
  ui::ProgressWindowFactory* progress = nullptr;  // default: progress popups over the window
  std::function<QAudioDevice()> soundOutput;      // default: the desktop's sound output
  std::string settingsNotice;      // default: none; why the settings file is unused, told at start
  MessagePreparer prepareMessage;  // default: image::PrepareMessagePreview
};

// The main window "Halvon USB Siren Programmer": seven message slots, Siren Usage, Verify,
// Program, the status line and the menu. It owns the program's state between commands and is
// the view: controls are bound to members, handlers call the flows of the core.
class CSirenProgrammerDlg : public QDialog, public ui::StatusView {
  Q_OBJECT

  // First, because the link below is built on them.
  ProgrammerEnvironment m_environment;
  std::unique_ptr<ui::Prompter> m_ownPrompter;
  ui::Prompter* m_prompter = nullptr;
  bool m_simulated = false;
  std::string m_cableName;   // the chosen real cable in words, when it is not the default
  std::string m_cableError;  // why the configured simulated siren cannot be used

 public:
  explicit CSirenProgrammerDlg(QWidget* parent = nullptr, ProgrammerEnvironment environment = {});
  ~CSirenProgrammerDlg() override;

  // Room the window manager's title bar and borders take beside the window itself; the window
  // opens no larger than its screen's work area less this.
  static constexpr QSize kWindowFrameAllowance{16, 48};

  // Copies all controls into the members (true) or all members into the controls (false).
  // Returns false when a value failed its check (the user has been told).
  bool UpdateData(bool saveAndValidate) override;
  // The status line's texts the link and the flows report in.
  ui::StatusTexts& statusTexts() override { return m_statusTexts; }

  QWidget* control(int id) const;
  QAction* command(int id) const;
  bool simulated() const { return m_simulated; }

  // The state, named as the window's members.
  image::SirenSetup m_setup;  // paths, tones, beacons, volumes, firmware, Verify, DIP switch
  std::array<std::string, image::kSlotCount> m_strWavEdit;
  image::SlotLabels m_labels;  // the format labels of each slot
  int m_bCompression = 0;
  int m_nUsage = 0;
  std::string m_strAppDir;
  std::string m_strWavDir;
  std::string m_strHfgDir;
  std::string m_strHmgDir;
  flows::FirmwareDisplay m_firmware;  // HEX folder, firmware line, banner and badge
  int m_bVerbose = 0;
  int m_bWriteOnlyChanges = 0;  // Tools > Write Only Changes: Program, Writer, Firmware Only
  int m_bMatchLoudness = 0;     // Tools > Match Loudness: every message at the target
  double m_dLoudnessTarget = image::kDefaultLoudnessTarget;  // LUFS, from the settings
  int m_bTrimSilence = 0;                                    // Tools > Trim Silence
  // Each slot's loudness label, and what it shows it from: its message measured as the siren
  // will hold it, for the path and the sound choices as they stand.
  std::array<std::string, image::kSlotCount> m_strLoudness;
  std::array<std::optional<MessageMeasure>, image::kSlotCount> m_slotMeasures;
  // The slot last opened, typed into, previewed or spoken into: Speak Text offers it first.
  int m_nLastSlot = image::SlotOfDisplayNumber(1);
  uint32_t m_nTestReadAddress = 0;  // the bench's Test Read
  ui::StatusTexts m_statusTexts;    // the USB link, the flash stage, the flash identity
  std::unique_ptr<spi::CableLibrary> m_cable;
  spi::FlashLink m_link;

  // Slot panel.
  void OnWavOpen(int slot);
  // A recording chosen or made for a slot: its path into the slot's box, its folder remembered
  // for the next choice, and its message measured.
  void PutRecording(int slot, const std::string& path);
  void OnWavEditChange(int slot);
  void ApplyUsage();
  void EnableUpperSlots();
  void DisableUpperSlots();
  void ShowBeaconControls();
  void HideBeaconControls();
  // The Flash Use bar: the chosen recordings against the last identified chip (else 2 MiB).
  void RefreshCapacity();
  // The sound choices of the Tools menu, which Program, Preview and the loudness labels use.
  image::SoundChoices SoundChoices() const;
  // Measures the slots' messages that are not known yet for their paths and the sound choices
  // (at start, after Open, a path typed in, a configuration loaded or a choice toggled), then
  // shows every slot's loudness.
  void MeasureMessages(std::span<const int> chosen);
  void MeasureAllMessages();
  // Shows what is known of each slot's message: its loudness label and the Flash Use bar.
  void ShowSounds();

  // Settings store (section "Settings").
  void ReadSettings(QSettings& settings);
  void WriteAllSettings(QSettings& settings);
  void WriteExitSettings(QSettings& settings);
  // One choice of the menu alone, as the user toggles it: no way of ending the window loses it.
  void WriteMenuChoiceSetting(QSettings& settings, int command);

  // Closing.
  void OnQuit();
  void OnFileExit();
  void accept() override;
  void reject() override;

  // Help and About.
  void ShowHelp();
  void ShowAbout();

  // The commands that run the flows of the core.
  flows::Outcome OnProgram();
  flows::Outcome ProgramSiren();
  void OnLoadConfiguration();
  void OnSaveConfiguration();
  flows::Outcome OnSirenReader();
  flows::Outcome OnSirenWriter();
  void OnUpdateFirmwareWithWavs();
  flows::Outcome OnUpdateFirmwareOnly();
  void OnDipSwitch32Tone();
  // Write Only Changes, Match Loudness and Trim Silence: switched, and kept at once.
  void OnMenuChoice(int command);
  // Tools > Preview and a path box's context menu: the slot's message as the siren will hold it.
  void OnPreview(int slot);
  // Tools > Speak Text…: a text spoken into a recording for a slot.
  void OnSpeakText();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // One control bound to one member: DoDataExchange walks a table of these both ways.
  struct Binding {
    enum class Kind {
      Text,          // edit or label, std::string
      Check,         // check box, int flag
      ListPosition,  // choice box, int list position
      RadioGroup,    // the radio buttons of group, int index of the checked one
      Visible,       // whether the control shows, bool; never read back
      Address,       // the test-read address edit, range-checked uint32_t
    };
    Kind kind;
    int id;
    std::variant<std::string*, int*, bool*, uint32_t*> member;
    std::span<const int> group = {};
  };
  std::vector<Binding> Bindings();

  void OnInitDialog();
  image::PreparationInputs ProgramInputs() const;
  ui::ProgressWindowFactory& Progress();
  // The link with the window's Verbose choice, for a flow or a bench command.
  spi::FlashLink& Link();
  // Program on a link that Program opens itself, or on one already open.
  flows::Outcome ProgramOnLink(bool linkOpen);
  // A command starts: the ending of the one before leaves the status line.
  void BeginCommand();
  // Runs a flash flow on the window's link, boxes and popups; then tells on the status line how
  // it ended and, when it left the siren incomplete and its boxes did not say what to do, says so.
  flows::Outcome RunFlow(flows::Flow flow,
                         const std::function<flows::Outcome(const flows::Context&)>& body);
  void TellEnding(flows::Flow flow, const flows::Outcome& outcome, const std::string& file);
  void DoDataExchange(bool save, bool& ok);
  void Connect();
  void ConnectPreview();
  // The desktop's sound output, or the tests' own.
  QAudioDevice SoundOutput() const;
  void OnMenuAboutToShow();
  // The loudness labels' tool tips and the sound choices' status tips, with the target.
  void ShowSoundChoiceTips();
  // Moves the window so that its frame, title bar included, lies on the screen's work area.
  void KeepFrameOnWorkArea();
  void SetControlsEnabled(const int* ids, int count, bool enabled);

  QMenuBar* m_menuBar = nullptr;
  QWidget* m_client = nullptr;
  std::unique_ptr<ui::BuiltDialog> m_controls;
  QHash<int, QAction*> m_commands;
  std::unique_ptr<ui::ProgressWindowFactory> m_ownProgress;
  bool m_updating = false;  // the window is writing its controls: their notifications are ignored
  // Until the window manager has framed the window, the frame is only estimated: the window is
  // placed again as it learns the real one.
  bool m_placingFrame = true;
  std::vector<Binding> m_bindings = Bindings();  // after every member it points to
  // What the Flash Use bar was last measured for (with the message measures it counted and
  // whether it counted the trimming); headers are read again only when it changes.
  std::array<std::string, image::kSlotCount> m_measuredPaths;
  uint32_t m_measuredLastAddress = 0;
  std::array<std::optional<MessageMeasure>, image::kSlotCount> m_countedMeasures;
  bool m_countedTrimming = false;
  // Every message measured in this session, for each recording and sound choices once; and
  // whether a measure was asked for while a flow held the link.
  MessageMeasures m_measures;
  bool m_measureWaiting = false;
};

// The application: settings under "Halvon", then the main window (ProgrammerStart), run modally.
class CSirenProgrammerApp {
 public:
  static constexpr const char* kOrganization = "Halvon";
  static constexpr const char* kApplicationName = "Halvon Siren Programmer";
  // Runs the program; returns its exit status.
  static int InitInstance(int argc, char** argv);
};

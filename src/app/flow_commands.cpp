#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <utility>

#include "app/flow_watch.h"
#include "app/menu_choices.h"
#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "files/configuration_file.h"
#include "flows/firmware_update.h"
#include "flows/program.h"
#include "flows/siren_reader.h"
#include "flows/siren_writer.h"
#include "image/siren_image_decoder.h"
#include "ui/file_dialogs.h"
#include "ui/qt/progress_wnd.h"
#include "ui/qt/translation.h"

// The window names its controls and commands by the template's ids.
using namespace res::programmer;

// The window's commands hand their members to the flows of the core; the flows show their
// boxes through the window's prompter, step the window's progress popups and refresh the window
// through UpdateData.

ui::ProgressWindowFactory& CSirenProgrammerDlg::Progress() {
  if (m_environment.progress != nullptr) return *m_environment.progress;
  if (!m_ownProgress) {
    // A modal popup disables the window's menu and what can be pressed or typed into, not the
    // window it belongs to; the status line, slot texts and pictures stay readable.
    m_ownProgress = std::make_unique<ui::QtProgressWindowFactory>(this, [this] {
      std::vector<QPointer<QWidget>> parts{m_menuBar};
      for (QWidget* widget : m_client->findChildren<QWidget*>()) {
        // A combo box takes its own text field with it.
        if (qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) continue;
        if (qobject_cast<QAbstractButton*>(widget) != nullptr ||
            qobject_cast<QComboBox*>(widget) != nullptr ||
            qobject_cast<QLineEdit*>(widget) != nullptr) {
          parts.emplace_back(widget);
        }
      }
      return parts;
    });
  }
  return *m_ownProgress;
}

image::PreparationInputs CSirenProgrammerDlg::ProgramInputs() const {
  image::PreparationInputs inputs;
  inputs.setup = m_setup;
  inputs.m_strAppDir = m_strAppDir;
  inputs.workFolder = m_environment.workFolder;  // empty: the user's default work folder
  inputs.sound = SoundChoices();
  return inputs;
}

spi::FlashLink& CSirenProgrammerDlg::Link() {
  m_link.SetVerbose(m_bVerbose != 0);
  return m_link;
}

void CSirenProgrammerDlg::BeginCommand() {
  if (m_statusTexts.m_strFlowEnding.empty()) return;
  m_statusTexts.m_strFlowEnding.clear();
  UpdateData(false);
}

flows::Outcome CSirenProgrammerDlg::RunFlow(
    flows::Flow flow, const std::function<flows::Outcome(const flows::Context&)>& body) {
  BeginCommand();
  FlowWatch watch(*m_prompter);
  const flows::Outcome outcome = body({Link(), watch, *this, Progress()});
  TellEnding(flow, outcome, watch.chosenFile());
  if (flows::LeftIncomplete(outcome) && !watch.adviceGiven()) {
    m_prompter->ShowMessage({flows::kIncompleteSirenBox, ui::kWarningCaption, ui::Icon::Stop});
  }
  if (std::exchange(m_measureWaiting, false)) MeasureAllMessages();
  return outcome;
}

namespace {

// What a write of only the changes did, translated before its numbers go in. arg() fills the
// lowest placeholder left, so a number whose placeholder the words do not hold is passed over.
QString TranslatedChangeWords(const flows::ChangeWords& words) {
  QString text = ui::Translated(words.pattern);
  for (size_t n = 0; n < words.numbers.size(); ++n) {
    if (text.contains(QLatin1Char('%') + QString::number(n + 1))) {
      text = text.arg(words.numbers[n]);
    }
  }
  return text;
}

}  // namespace

// The sentence goes into the status line translated, the Reader's file by its name, and after
// it, or in its place when nothing had to be written, what a write of only the changes did.
void CSirenProgrammerDlg::TellEnding(flows::Flow flow, const flows::Outcome& outcome,
                                     const std::string& file) {
  QString words = ui::Translated(flows::EndingSentence(flow, outcome));
  if (words.contains(QStringLiteral("%1"))) {
    words = words.arg(QFileInfo(QString::fromStdString(file)).fileName());
  }
  if (const auto changes = flows::ChangeWordsOf(flow, outcome)) {
    const QString done = TranslatedChangeWords(*changes);
    words = changes->replacesEnding ? done : words + QStringLiteral(": ") + done;
  }
  m_statusTexts.m_strFlowEnding = words.toStdString();
  UpdateData(false);
}

flows::Outcome CSirenProgrammerDlg::OnProgram() { return ProgramOnLink(false); }

flows::Outcome CSirenProgrammerDlg::ProgramSiren() { return ProgramOnLink(true); }

// Program measures every message as it prepares them: the loudness labels take those measures,
// with the lengths of the messages in the image it built.
flows::Outcome CSirenProgrammerDlg::ProgramOnLink(bool linkOpen) {
  flows::ProgramRequest request;
  request.inputs = ProgramInputs();
  request.labels = &m_labels;
  image::SlotSounds sounds;
  request.sounds = &sounds;
  std::optional<std::array<uint64_t, image::kSlotCount>> lengths;
  request.imageBuilt = [&lengths](const std::vector<uint8_t>& image) {
    if (const auto decoded = image::DecodeSirenImage(image)) {
      lengths.emplace();
      for (int s = 0; s < image::kSlotCount; ++s) {
        (*lengths)[s] = image::UnpackMessage(image, decoded->messages[s]).size();
      }
    }
  };
  request.linkOpen = linkOpen;
  request.onlyChanges = m_bWriteOnlyChanges != 0;
  // With firmware mode on, Program is the firmware update with WAVs.
  const flows::Flow flow =
      m_setup.m_bFirmware != 0 ? flows::Flow::ProgramWithFirmware : flows::Flow::Program;
  return RunFlow(flow, [&](const flows::Context& context) {
    const flows::Outcome outcome = flows::Program(context, request);
    if (lengths) {
      for (int s = 0; s < image::kSlotCount; ++s) {
        if (!request.inputs.setup.m_strWavPath[s].empty()) {
          m_measures.Remember(request.inputs, s, sounds[s], (*lengths)[s]);
        }
      }
      ShowSounds();
    }
    UpdateData(false);
    return outcome;
  });
}

void CSirenProgrammerDlg::OnLoadConfiguration() {
  BeginCommand();
  const auto path = m_prompter->ChooseFile(ui::HfgDialog(ui::FileDialog::Kind::Open, m_strHfgDir));
  if (!path) {
    m_prompter->ShowMessage(ui::CautionBox(QT_TRANSLATE_NOOP("Halvon", "Load cancelled by user.")));
  } else {
    m_strHfgDir = ui::FolderOf(*path);
    if (path->empty()) {
      m_prompter->ShowMessage(ui::CautionBox(QT_TRANSLATE_NOOP("Halvon", "No file selected!")));
    } else {
      const auto loaded = files::LoadConfiguration(*path, *m_prompter);
      if (!loaded) return;
      // The paths go into the path boxes; Program takes them from there below.
      m_strWavEdit = loaded->m_strWavPath;
      const auto paths = m_setup.m_strWavPath;
      m_setup = *loaded;
      m_setup.m_strWavPath = paths;
    }
    m_firmware.m_bFirmwareBanner = m_setup.m_bFirmware != 0;
    m_firmware.m_strFirmwareLine = m_setup.m_bFirmware ? m_setup.m_strHexPath : std::string();
    UpdateData(false);
    m_setup.m_strWavPath = m_strWavEdit;
    // Read back: a number beyond its list leaves the box without a selection, so -1.
    UpdateData(true);
    MeasureAllMessages();
  }
  m_firmware.m_bDipBadge = m_setup.m_bDipSwitch32Tone != 0;
  control(kDipBadge)->setVisible(m_firmware.m_bDipBadge);
}

void CSirenProgrammerDlg::OnSaveConfiguration() {
  BeginCommand();
  const auto path = m_prompter->ChooseFile(ui::HfgDialog(ui::FileDialog::Kind::Save, m_strHfgDir));
  if (!path) {
    m_prompter->ShowMessage(ui::CautionBox(QT_TRANSLATE_NOOP("Halvon", "Save cancelled by user.")));
    return;
  }
  m_strHfgDir = ui::FolderOf(*path);
  if (path->empty()) {
    m_prompter->ShowMessage(ui::CautionBox(QT_TRANSLATE_NOOP("Halvon", "No file selected!")));
    UpdateData(false);
    return;
  }
  // The members as they stand; the paths as the path boxes show them.
  image::SirenSetup saved = m_setup;
  saved.m_strWavPath = m_strWavEdit;
  std::string error;
  if (!files::WriteConfigurationFile(*path, saved, error)) {
    m_prompter->ShowMessage({error, "", ui::Icon::Exclamation});
    return;
  }
  UpdateData(false);
}

flows::Outcome CSirenProgrammerDlg::OnSirenReader() {
  return RunFlow(flows::Flow::SirenReader, [this](const flows::Context& context) {
    const flows::Outcome outcome = flows::SirenReader(context, {m_strHmgDir});
    UpdateData(false);
    return outcome;
  });
}

flows::Outcome CSirenProgrammerDlg::OnSirenWriter() {
  return RunFlow(flows::Flow::SirenWriter, [this](const flows::Context& context) {
    const flows::Outcome outcome =
        flows::SirenWriter(context, {.hmgFolder = m_strHmgDir,
                                     .m_bVerify = m_setup.m_bVerify != 0,
                                     .onlyChanges = m_bWriteOnlyChanges != 0});
    UpdateData(false);
    return outcome;
  });
}

void CSirenProgrammerDlg::OnUpdateFirmwareWithWavs() {
  BeginCommand();
  flows::UpdateFirmwareWithWavs(*m_prompter, *this, m_setup, m_firmware);
}

flows::Outcome CSirenProgrammerDlg::OnUpdateFirmwareOnly() {
  return RunFlow(flows::Flow::FirmwareOnly, [this](const flows::Context& context) {
    return flows::UpdateFirmwareOnly(context, {.setup = m_setup,
                                               .display = m_firmware,
                                               .m_strAppDir = m_strAppDir,
                                               .onlyChanges = m_bWriteOnlyChanges != 0});
  });
}

// The flag reaches the siren with the next Program; only the badge changes now.
void CSirenProgrammerDlg::OnDipSwitch32Tone() {
  BeginCommand();
  flows::ToggleDipSwitch32Tone(m_setup, m_firmware);
  control(kDipBadge)->setVisible(m_firmware.m_bDipBadge);
}

// A choice holds from the next command on, and is kept at once: the window may end in ways
// that write no settings (the hidden OK, a crash). The loudness labels and Flash Use show at
// once what a sound choice makes of the messages.
void CSirenProgrammerDlg::OnMenuChoice(int command) {
  const MenuChoice* choice = FindMenuChoice(command);
  if (choice == nullptr) return;
  BeginCommand();
  int& member = this->*choice->member;
  member = member != 0 ? 0 : 1;
  {
    QSettings settings;
    WriteMenuChoiceSetting(settings, command);
  }
  if (choice->changesSound) MeasureAllMessages();
}

#include "app/siren_programmer_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "app/client_scroller.h"
#include "app/menu_choices.h"
#include "app/slot_controls.h"
#include "app/window_placement.h"
#include "audio/temp_files.h"
#include "dialog_template.h"
#include "image/firmware_hex_loader.h"
#include "image/message_preview.h"
#include "image/siren_lists.h"
#include "spi/cable_choice.h"
#include "ui/qt/art.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/qt_prompter.h"
#include "ui/qt/translation.h"

// The window names its controls and commands by the template's ids.
using namespace res::programmer;

namespace {

constexpr uint32_t kTestReadAddressLimit = 5600000;

std::unique_ptr<spi::CableLibrary> WindowCable(const ProgrammerEnvironment& environment,
                                               bool& simulated, std::string& name,
                                               std::string& error) {
  QSettings settings;
  settings.beginGroup(QStringLiteral("Settings"));
  const std::string configured =
      environment.cable.empty()
          ? spi::CableChoiceText(settings.value(QStringLiteral("Cable")).toString().toStdString())
          : environment.cable;
  const auto choice = spi::ParseCableChoice(configured, error);
  simulated = choice && choice->simulated;
  if (!choice) return spi::NoCable();
  name = spi::CableChoiceName(*choice);
  auto cable = spi::OpenCable(*choice, error);
  return cable ? std::move(cable) : spi::NoCable();
}

QString ProgramFolder() { return QCoreApplication::applicationDirPath() + QLatin1Char('/'); }

// The entries of a slot's drop-down lists: the siren's tones, beacons and volumes.
std::vector<std::string> SirenListEntries(res::ListSource source) {
  std::vector<std::string> entries;
  switch (source) {
    case res::ListSource::SirenTone:
      for (int i = 0; i < image::kToneCount; ++i) entries.emplace_back(image::ToneEntry(i));
      break;
    case res::ListSource::Beacon:
      entries.assign(image::kBeaconEntries.begin(), image::kBeaconEntries.end());
      break;
    case res::ListSource::SirenVol:
      entries.assign(image::kVolumeEntries.begin(), image::kVolumeEntries.end());
      break;
    case res::ListSource::None:
      break;
  }
  return entries;
}

}  // namespace

CSirenProgrammerDlg::CSirenProgrammerDlg(QWidget* parent, ProgrammerEnvironment environment)
    : QDialog(parent),
      m_environment(std::move(environment)),
      m_ownPrompter(m_environment.prompter
                        ? nullptr
                        : std::make_unique<ui::QtPrompter>(
                              this, QString::fromLatin1(CSirenProgrammerApp::kApplicationName))),
      m_prompter(m_environment.prompter ? m_environment.prompter : m_ownPrompter.get()),
      m_cable(WindowCable(m_environment, m_simulated, m_cableName, m_cableError)),
      m_link(*m_cable, *m_prompter, *this),
      m_measures(m_environment.prepareMessage ? m_environment.prepareMessage
                                              : image::PrepareMessagePreview) {
  const res::DialogTemplate& dialog = res::kProgrammerDialog;
  QString caption = ui::Translated(dialog.caption);
  if (m_simulated) caption += tr(" - simulated siren, not a real one");
  if (!m_cableName.empty()) caption += QStringLiteral(" - ") + ui::Translated(m_cableName);
  setWindowTitle(caption);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(ui::ApplicationIcon());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_menuBar = new QMenuBar(this);
  ui::BuildMenu(res::kProgrammerMenu, m_menuBar);
  layout->setMenuBar(m_menuBar);
  m_client = new QWidget(this);
  m_client->setObjectName(QStringLiteral("client"));
  auto* scroller = new ClientScroller(m_client, this);
  layout->addWidget(scroller);
  m_controls = std::make_unique<ui::BuiltDialog>(dialog, m_client, ui::ArtImage, SirenListEntries);
  // Never larger than the template; smaller, with scroll bars, where the screen is. A window cut
  // short takes the vertical bar's width beside the client where the screen has room for it, so
  // that it does not have to scroll sideways as well.
  const QSize whole = sizeHint();
  QSize size = whole;
  if (const QScreen* screen = this->screen()) {
    const QSize room = screen->availableGeometry().size() - kWindowFrameAllowance;
    size = whole.boundedTo(room);
    if (size.height() < whole.height()) {
      const int bar = scroller->verticalScrollBar()->sizeHint().width();
      size.setWidth(std::min(whole.width() + bar, room.width()));
    }
  }
  setMaximumSize(size.expandedTo(whole));
  resize(size);
  for (QAction* action : m_menuBar->findChildren<QAction*>()) {
    if (action->data().isValid()) m_commands.insert(action->data().toInt(), action);
  }
  // Alt+H is the Help menu's; the button, like the menu's Help, is reached with F1 as well.
  auto* help = qobject_cast<QAbstractButton*>(control(kHelp));
  help->setText(help->text().remove(QLatin1Char('&')));
  command(kHelpCommand)->setShortcut(QKeySequence(Qt::Key_F1));
  Connect();
  OnInitDialog();
  if (!m_environment.settingsNotice.empty()) {
    m_prompter->ShowMessage({m_environment.settingsNotice, "", ui::Icon::Exclamation});
  }
  if (!m_cableError.empty()) {
    // One line of ours over the core's reason: each is translated on its own.
    const char* what = m_simulated
                           ? QT_TRANSLATE_NOOP("Halvon", "The simulated siren cannot be used.")
                           : QT_TRANSLATE_NOOP("Halvon", "The chosen cable cannot be used.");
    m_prompter->ShowMessage(
        {(ui::Translated(what) + QLatin1Char('\n') + ui::Translated(m_cableError)).toStdString(),
         "", ui::Icon::Stop});
  }
}

// A path box that loses the focus as the window goes must not measure into a window half gone.
CSirenProgrammerDlg::~CSirenProgrammerDlg() {
  for (const SlotControls& ids : kSlotControls) control(ids.edit)->disconnect(this);
}

QWidget* CSirenProgrammerDlg::control(int id) const { return m_controls->control(id); }
QAction* CSirenProgrammerDlg::command(int id) const { return m_commands.value(id, nullptr); }

void CSirenProgrammerDlg::OnInitDialog() {
  // The controls exist with their lists; fill them once from the members as constructed.
  UpdateData(false);
  // The window manager's system menu cannot take an item here: About is in the Help menu.
  m_statusTexts.m_strUsbConnection = "Idle";
  {
    QSettings settings;
    ReadSettings(settings);
  }
  m_strAppDir = m_environment.appDir.empty() ? ProgramFolder().toStdString() : m_environment.appDir;
  for (auto it = m_controls->controls().begin(); it != m_controls->controls().end(); ++it) {
    if (const char* tip = res::FindString(res::kProgrammerStrings, it.key())) {
      it.value()->setToolTip(ui::Translated(tip));
    }
  }
  ShowSoundChoiceTips();
  ApplyUsage();
  MeasureAllMessages();
  UpdateData(false);
}

void CSirenProgrammerDlg::SetControlsEnabled(const int* ids, int count, bool enabled) {
  for (int i = 0; i < count; ++i) {
    if (QWidget* widget = control(ids[i])) widget->setEnabled(enabled);
  }
}

// The members DoDataExchange binds, in the order they are exchanged: per slot its path, its three
// lists, its four format labels and its loudness; the four flags; the Siren Usage; the status line,
// its two pictures and the last flow's ending; the test-read address.
std::vector<CSirenProgrammerDlg::Binding> CSirenProgrammerDlg::Bindings() {
  using Kind = Binding::Kind;
  std::vector<Binding> bindings;
  for (int s = 0; s < image::kSlotCount; ++s) {
    const SlotControls& ids = kSlotControls[s];
    bindings.insert(bindings.end(), {{Kind::Text, ids.edit, &m_strWavEdit[s]},
                                     {Kind::ListPosition, ids.tone, &m_setup.m_nTone[s]},
                                     {Kind::ListPosition, ids.beacon, &m_setup.m_nBeacon[s]},
                                     {Kind::ListPosition, ids.volume, &m_setup.m_nVolume[s]},
                                     {Kind::Text, ids.channels, &m_labels.m_strChannels[s]},
                                     {Kind::Text, ids.rate, &m_labels.m_strRate[s]},
                                     {Kind::Text, ids.bits, &m_labels.m_strBits[s]},
                                     {Kind::Text, ids.samples, &m_labels.m_strSamples[s]},
                                     {Kind::Text, ids.loudness, &m_strLoudness[s]}});
  }
  bindings.insert(bindings.end(),
                  {{Kind::Check, kVerify, &m_setup.m_bVerify},
                   {Kind::Check, kVerbose, &m_bVerbose},
                   {Kind::Check, kCompression, &m_bCompression},
                   {Kind::Check, kFirmware, &m_setup.m_bFirmware},
                   {Kind::RadioGroup, kUsageRadios.front(), &m_nUsage, kUsageRadios},
                   {Kind::Text, kUsbConnection, &m_statusTexts.m_strUsbConnection},
                   {Kind::Text, kFlashStatus, &m_statusTexts.m_strFlashStatus},
                   {Kind::Text, kFlashId, &m_statusTexts.m_strFlashId},
                   {Kind::Text, kFlowEnding, &m_statusTexts.m_strFlowEnding},
                   {Kind::Text, kFirmwareLine, &m_firmware.m_strFirmwareLine},
                   {Kind::Visible, kFirmwareBanner, &m_firmware.m_bFirmwareBanner},
                   {Kind::Visible, kDipBadge, &m_firmware.m_bDipBadge},
                   {Kind::Address, kTestReadAddress, &m_nTestReadAddress}});
  return bindings;
}

// Copies every binding one way. Texts go to edits and labels, flags to check boxes, list
// positions to the choice boxes (-1 when typed text stands in the box), an index to its radio
// group, flags to whether a picture shows (never read back), and the test-read address to its
// edit with its range check (read only while every value before it was good).
void CSirenProgrammerDlg::DoDataExchange(bool save, bool& ok) {
  using Kind = Binding::Kind;
  for (const Binding& binding : m_bindings) {
    QWidget* widget = control(binding.id);
    switch (binding.kind) {
      case Kind::Text: {
        std::string& member = *std::get<std::string*>(binding.member);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
          if (save)
            member = edit->text().toStdString();
          else if (edit->text() != QString::fromStdString(member)) {
            edit->setText(QString::fromStdString(member));
          }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
          // A label shows its member translated; read back, it keeps the member's own words.
          const QString shown = ui::Translated(member);
          if (!save)
            label->setText(shown);
          else if (label->text() != shown)
            member = label->text().toStdString();
        }
        break;
      }
      case Kind::Check: {
        int& member = *std::get<int*>(binding.member);
        auto* box = qobject_cast<QCheckBox*>(widget);
        if (save)
          member = box->isChecked() ? 1 : 0;
        else
          box->setChecked(member != 0);
        break;
      }
      case Kind::ListPosition: {
        int& member = *std::get<int*>(binding.member);
        auto* box = qobject_cast<QComboBox*>(widget);
        if (save) {
          const int index = box->currentIndex();
          // Text typed into the box is no entry of the list.
          member = index >= 0 && box->currentText() == box->itemText(index) ? index : -1;
        } else {
          box->setCurrentIndex(member >= 0 && member < box->count() ? member : -1);
        }
        break;
      }
      case Kind::RadioGroup: {
        // The index of the checked button, -1 when none is.
        int& member = *std::get<int*>(binding.member);
        if (save) member = -1;
        for (int i = 0; i < int(binding.group.size()); ++i) {
          auto* radio = qobject_cast<QRadioButton*>(control(binding.group[i]));
          if (save) {
            if (radio->isChecked()) member = i;
          } else {
            radio->setAutoExclusive(false);
            radio->setChecked(i == member);
            radio->setAutoExclusive(true);
          }
        }
        break;
      }
      case Kind::Visible:
        if (!save) widget->setVisible(*std::get<bool*>(binding.member));
        break;
      case Kind::Address: {
        uint32_t& member = *std::get<uint32_t*>(binding.member);
        auto* edit = qobject_cast<QLineEdit*>(widget);
        if (!save) {
          edit->setText(QString::number(member));
        } else if (ok) {
          bool number = false;
          const qulonglong value = edit->text().trimmed().toULongLong(&number);
          if (!number) {
            m_prompter->ShowMessage(
                {QT_TRANSLATE_NOOP("Halvon", "Please enter a positive integer."), "",
                 ui::Icon::Exclamation});
            ok = false;
          } else if (value > kTestReadAddressLimit) {
            m_prompter->ShowMessage(
                {QT_TRANSLATE_NOOP("Halvon", "Please enter an integer between 0 and 5600000."), "",
                 ui::Icon::Exclamation});
            ok = false;
          } else {
            member = uint32_t(value);
          }
        }
        break;
      }
    }
  }
}

bool CSirenProgrammerDlg::UpdateData(bool saveAndValidate) {
  bool ok = true;
  if (saveAndValidate) {
    DoDataExchange(true, ok);
    return ok;
  }
  // Writing the controls raises their change notifications; none of them may act on it.
  const bool wasUpdating = m_updating;
  m_updating = true;
  DoDataExchange(false, ok);
  m_updating = wasUpdating;
  RefreshCapacity();
  return ok;
}

void CSirenProgrammerDlg::Connect() {
  auto button = [&](int id, auto handler) {
    connect(qobject_cast<QAbstractButton*>(control(id)), &QAbstractButton::clicked, this, handler);
  };
  auto copyIn = [this] {
    if (!m_updating) UpdateData(true);
  };
  for (int s = 0; s < image::kSlotCount; ++s) {
    const SlotControls& ids = kSlotControls[s];
    button(ids.open, [this, s] { OnWavOpen(s); });
    connect(qobject_cast<QLineEdit*>(control(ids.edit)), &QLineEdit::textChanged, this,
            [this, s] { OnWavEditChange(s); });
    // A typed path is measured once it is finished (Return or the focus leaving the box).
    connect(qobject_cast<QLineEdit*>(control(ids.edit)), &QLineEdit::editingFinished, this,
            [this, s] {
              if (!m_updating) MeasureMessages(std::array{s});
            });
    for (int id : {ids.tone, ids.beacon, ids.volume}) {
      auto* box = qobject_cast<QComboBox*>(control(id));
      connect(box, &QComboBox::currentIndexChanged, this, copyIn);
      box->installEventFilter(this);  // losing the focus copies in as well
      box->lineEdit()->installEventFilter(this);
    }
  }
  for (int id : kUsageRadios) {
    button(id, [this] {
      if (m_updating) return;
      UpdateData(true);
      ApplyUsage();
    });
  }
  for (int id : {int(kVerify), int(kVerbose), int(kCompression), int(kFirmware)}) {
    button(id, copyIn);
  }
  control(kFirmware)->installEventFilter(this);
  connect(qobject_cast<QLineEdit*>(control(kTestReadAddress)), &QLineEdit::textEdited, this,
          copyIn);
  control(kTestReadAddress)->installEventFilter(this);

  button(kQuit, [this] { OnQuit(); });
  button(kOk, [this] { accept(); });
  button(kHelp, [this] { ShowHelp(); });
  button(kProgram, [this] { OnProgram(); });
  button(kProgramWithoutSetup, [this] { ProgramSiren(); });
  // The bench column: the link, the flash command set and the HEX loader, one step at a time;
  // none of them while a flow holds the link.
  auto bench = [&](int id, std::function<void(spi::FlashLink&)> operation) {
    button(id, [this, operation] {
      if (!m_link.InUse()) operation(Link());
    });
  };
  bench(kSetupUsb, [](spi::FlashLink& link) { link.SetupUsb(); });
  bench(kReadSignature, [](spi::FlashLink& link) { link.IdentifyFlash(); });
  bench(kEraseFlash, [](spi::FlashLink& link) { link.EraseChip(); });
  bench(kTestWrite, [](spi::FlashLink& link) { link.TestWrite(); });
  bench(kTestRead, [this](spi::FlashLink& link) { link.TestRead(m_nTestReadAddress); });
  bench(kCloseUsb, [](spi::FlashLink& link) { link.CloseUsb(); });
  button(kHexTest, [this] {
    std::vector<uint8_t> scratch(10000);
    image::LoadFirmwareHex(scratch, 256, {m_setup.m_strHexPath, m_strAppDir, m_setup.m_nVolume},
                           *m_prompter, m_statusTexts.m_strFlashId);
  });

  auto onCommand = [&](int id, auto handler) {
    if (QAction* action = command(id)) connect(action, &QAction::triggered, this, handler);
  };
  onCommand(kFileExit, [this] { OnFileExit(); });
  onCommand(kLoadConfiguration, [this] { OnLoadConfiguration(); });
  onCommand(kSaveConfiguration, [this] { OnSaveConfiguration(); });
  onCommand(kSirenReader, [this] { OnSirenReader(); });
  onCommand(kSirenWriter, [this] { OnSirenWriter(); });
  onCommand(kUpdateFirmwareWithWavs, [this] { OnUpdateFirmwareWithWavs(); });
  onCommand(kUpdateFirmwareOnly, [this] { OnUpdateFirmwareOnly(); });
  onCommand(kDipSwitch32Tone, [this] { OnDipSwitch32Tone(); });
  onCommand(kSpeakText, [this] { OnSpeakText(); });
  for (const MenuChoice& choice : kMenuChoices) {
    onCommand(choice.command, [this, id = choice.command] { OnMenuChoice(id); });
  }
  onCommand(kHelpCommand, [this] { ShowHelp(); });
  onCommand(kAbout, [this] { ShowAbout(); });
  for (QMenu* menu : m_menuBar->findChildren<QMenu*>()) {
    connect(menu, &QMenu::aboutToShow, this, &CSirenProgrammerDlg::OnMenuAboutToShow);
  }
  ConnectPreview();
  command(kUpdateFirmwareWithWavs)->setCheckable(true);
  command(kDipSwitch32Tone)->setCheckable(true);
  for (const MenuChoice& choice : kMenuChoices) command(choice.command)->setCheckable(true);
}

// The menu's check marks are set as a menu opens.
void CSirenProgrammerDlg::OnMenuAboutToShow() {
  command(kUpdateFirmwareWithWavs)->setChecked(m_setup.m_bFirmware != 0);
  command(kDipSwitch32Tone)->setChecked(m_setup.m_bDipSwitch32Tone != 0);
  for (const MenuChoice& choice : kMenuChoices) {
    command(choice.command)->setChecked(this->*choice.member != 0);
  }
}

bool CSirenProgrammerDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !m_updating) UpdateData(true);
  return QDialog::eventFilter(watched, event);
}

// A window manager frames the window only once it is shown (on X11 its title bar's height is
// known after the window is mapped), and Qt's placement of a dialog taller than half the screen
// can leave the title bar above it: the frame is fitted at the show, and again as it becomes
// known, with the window moved or activated.
bool CSirenProgrammerDlg::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
      if (m_placingFrame && isVisible()) KeepFrameOnWorkArea();
      break;
    default:
      break;
  }
  return handled;
}

void CSirenProgrammerDlg::KeepFrameOnWorkArea() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  QMargins margins = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  const bool framed = !margins.isNull();
  if (!framed) margins = EstimatedFrame(kWindowFrameAllowance);
  const QRect frame = geometry().marginsAdded(margins);
  const QRect fitted = FrameInside(frame, screen->availableGeometry());
  if (framed) m_placingFrame = false;
  if (fitted == frame) return;
  resize(size() - (frame.size() - fitted.size()));
  // By how far it moves: what pos() counts in depends on whether the frame is known yet.
  move(pos() + (fitted.topLeft() - frame.topLeft()));
}

// Quit, Escape and the close box write every setting and end the window with result 2. While
// a flow holds the link the window cannot end: the flow would go on changing the siren with
// nobody to see it, and the link would not be closed.
void CSirenProgrammerDlg::OnQuit() {
  if (m_link.InUse()) return;
  QSettings settings;
  WriteAllSettings(settings);
  done(2);
}

// Escape and the close box reach the window as a reject.
void CSirenProgrammerDlg::reject() { OnQuit(); }

// "E&xit" writes five settings, then ends like the hidden OK button.
void CSirenProgrammerDlg::OnFileExit() {
  if (m_link.InUse()) return;
  QSettings settings;
  WriteExitSettings(settings);
  accept();
}

// The hidden OK button: controls into members, result 1, no settings written.
void CSirenProgrammerDlg::accept() {
  if (m_link.InUse()) return;
  UpdateData(true);
  done(1);
}

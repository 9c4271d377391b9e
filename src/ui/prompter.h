#pragma once

#include <optional>
#include <string>

namespace ui {

enum class Icon { None, Stop, Exclamation, Information, Question };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

// The questions the flows ask, named, so that a front end with nobody to ask (the command-line
// tool) can answer each by a rule it states, and notices a question it has no rule for.
enum class Question {
  None,
  AbortFirmwareChange,   // "Changing the firmware ... Abort?": Yes stops, No goes on
  WriteDamagedFirmware,  // "The firmware file ... is damaged ... anyway?": Yes writes it
  WriteNonImage,         // "... is not a siren image: ... anyway?": Yes writes it
};

// Who owns a box. The WAV reader's boxes have no owner window and are task-modal; every
// other box belongs to the main window.
enum class Owner { MainWindow, None };

struct MessageBox {
  std::string text;
  std::string caption;  // empty: the application's own title
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  Owner owner = Owner::MainWindow;
  // A report that nothing went wrong (the boxes shown only in verbose mode, and notices of a
  // chosen mode); every other OK box tells of an error or a warning.
  bool informational = false;
  // One of a stream of alike reports (a status register read per page, a temporary file not
  // there to remove): the command line prints these only when asked for every detail.
  bool detail = false;
  // Which question a box with more than an OK button asks.
  Question question = Question::None;
  // The button that Return presses; none: the first.
  std::optional<Answer> defaultAnswer;
  // An informational box the user must see whatever the verbosity, as a notice of what a chosen
  // mode did ("Message 3 reaches -19.2 LUFS; louder would clip."): printed unless asked for
  // errors and warnings only.
  bool notice = false;

  bool operator==(const MessageBox&) const = default;
};

struct FileDialog {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  std::string filter;            // "Name (*.ext)|*.ext|All Files (*.*)|*.*||"
  std::string defaultExtension;  // without the dot
  std::string initialFileName;   // "*.ext"
  std::string initialFolder;
  bool fileMustExist = false;
  bool confirmOverwrite = false;
};

// Everything the core says to the user and asks of the user goes through here: the window
// shows real boxes and dialogs, the command-line tool prints and answers from its arguments,
// tests script the answers and read the log.
class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual Answer ShowMessage(const MessageBox& box) = 0;
  // The chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> ChooseFile(const FileDialog& dialog) = 0;
};

// Shows nothing and answers Ok, for work done on the side whose failures are told otherwise.
class SilentPrompter final : public Prompter {
 public:
  Answer ShowMessage(const MessageBox&) override { return Answer::Ok; }
  std::optional<std::string> ChooseFile(const FileDialog&) override { return std::nullopt; }
};

// An informational box with the application's own title.
inline MessageBox InformationBox(std::string text) {
  MessageBox box{std::move(text)};
  box.informational = true;
  return box;
}

// Captions the program uses for its own boxes.
inline constexpr const char* kCautionCaption = "Caution!";
inline constexpr const char* kWarningCaption = "Warning!";

}  // namespace ui

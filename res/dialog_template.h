#pragma once

#include <span>

// Dialog templates, menus and strings of the two programs, as data. Positions and sizes are in
// dialog units of the template's font; the window builder turns them into widgets.
namespace res {

enum class ControlKind {
  PushButton,
  DefaultPushButton,
  CheckBox,
  RadioButton,
  GroupBox,
  Text,  // static text, left aligned
  Edit,
  ComboBox,  // drop-down with an edit field
  Picture,   // static bitmap
  Icon,      // static icon
  Meter,     // a horizontal bar showing how full something is
  SpinBox,   // a number between limits the code sets, with up and down arrows
};

enum ControlFlag : unsigned {
  kHidden = 1,
  kDisabled = 2,
  kGroupStart = 4,    // first radio button of a group
  kNotify = 8,        // reports focus changes
  kAutoHScroll = 16,  // edit and combo box text scrolls horizontally
  kBorder = 32,
  kVScroll = 64,       // a list with a vertical scroll bar
  kEndEllipsis = 128,  // a static text too wide for its place ends in "…"; its tool tip is whole
  kAlignRight = 256,   // a static text keeps to the right end of its place
  kMultiLine = 512,    // an edit of several lines, Return starting a new one
  kDropDownList = 1024,  // a choice box whose entries alone can be chosen, no text typed
};

// The lists a choice box is filled with, from the siren's own tables.
enum class ListSource { None, SirenTone, Beacon, SirenVol };

inline constexpr int kNoId = -1;

// The ids every dialog gives its OK and Cancel buttons; the About box and the launcher use them.
enum StandardId : int { kIdOk = 1, kIdCancel = 2 };

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;  // caption; for pictures and icons the image's resource name
  int x, y, width, height;
  unsigned flags = 0;
  ListSource list = ListSource::None;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int width, height;
  const char* fontFamily;
  int fontPointSize;
  std::span<const ControlTemplate> controls;
  int menu = kNoId;  // menu resource, if the dialog has one
};

struct MenuItem {
  int depth;         // 0: a menu on the bar; 1: its items; 2: a sub-menu's items
  int id;            // kNoId for a menu title, a sub-menu title or a separator
  const char* text;  // nullptr: separator
};

struct StringEntry {
  int id;
  const char* text;
};

// Halvon Siren Programmer.
extern const DialogTemplate kProgrammerDialog;                 // 102, the main window
extern const DialogTemplate kProgrammerAbout;                  // 100
extern const std::span<const MenuItem> kProgrammerMenu;        // 129
extern const std::span<const StringEntry> kProgrammerStrings;  // tool tips by control id, 101
extern const DialogTemplate kProgrammerSpeakText;              // 130, Tools > Speak Text…

const char* FindString(std::span<const StringEntry> table, int id);

// Halvon Autorun.
extern const DialogTemplate kAutorunDialog;                 // 102, the launcher
extern const DialogTemplate kAutorunAbout;                  // 100
extern const std::span<const StringEntry> kAutorunStrings;  // 100 and 101

}  // namespace res

#include "autorun_ids.h"

namespace res {
namespace {

using namespace autorun;
using K = ControlKind;

// Dialog 102: "Halvon Autorun", three wide buttons one below the other. The guide's button is
// the default, so Enter right after the start opens the guide.
constexpr ControlTemplate kLauncherControls[] = {
    {kViewGuide, K::DefaultPushButton, "Click Here to View Installation &Guide", 7, 7, 156, 14},
    {kInstall, K::PushButton, "Click Here to Install &Application", 7, 32, 156, 16},
    {kCancel, K::PushButton, "&Cancel Installation", 7, 57, 156, 16},
};

// Dialog 100: the About box.
constexpr ControlTemplate kAboutControls[] = {
    {kNoId, K::Icon, "icon", 11, 17, 20, 20},
    {kNoId, K::Text, "Halvon Autorun 1.0", 40, 10, 119, 8},
    {kNoId, K::Text, "Copyright \u00a9 2026 Halvon", 40, 25, 119, 8},
    {kIdOk, K::DefaultPushButton, "OK", 178, 7, 50, 16, kGroupStart},
};

// 100 is the template's message for an automation link that cannot be set up; here the launcher
// goes on without automation instead and shows no box. 101 is the window-menu item that opens
// the About box.
constexpr StringEntry kStrings[] = {
    {kAutomationFailed,
     "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {kAboutMenuItem, "&About Halvon Autorun..."},
};

}  // namespace

const DialogTemplate kAutorunDialog{kLauncherDialog,  "Halvon Autorun", 170, 81, "MS Shell Dlg", 8,
                                    kLauncherControls};
const DialogTemplate kAutorunAbout{kAboutBox, "About Halvon Autorun", 235, 55, "MS Shell Dlg",
                                   8,         kAboutControls};
const std::span<const StringEntry> kAutorunStrings = kStrings;

}  // namespace res

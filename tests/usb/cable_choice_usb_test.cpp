// Choosing one of several attached cables, and listing them, through libftdi1 on emulated
// FT2232 chips.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "spi/flash_link.h"
#include "spi/ftdi_cable.h"
#include "spi/libftdi_transport.h"
#include "support/scripted_prompter.h"
#include "ui/status_view.h"
#include "usb/usb_ft2232.h"

namespace {

using spi::M25pFlash;
using spi::mpsse::ChipType;
using testing_support::UsbFt2232;

constexpr uint32_t k2MiB = 2u << 20;

// Two cables, each with a chip whose first byte tells them apart.
struct TwoCables {
  TwoCables() {
    firstChip.memory()[0] = 0x11;
    secondChip.memory()[0] = 0x22;
  }
  M25pFlash firstChip{k2MiB};
  M25pFlash secondChip{k2MiB};
  UsbFt2232 first{&firstChip, {ChipType::Ft2232C, "FTC00001", 1, {2}}};
  UsbFt2232 second{&secondChip, {ChipType::Ft2232H, "FTH00002", 1, {3, 1}}};
};

TEST(CableChoiceOverUsb, TheSelectedCableIsTheOneProgrammed) {
  struct Case {
    spi::CableSelector selector;
    uint8_t firstByte;  // of the chip the flow reached
  };
  // Without a selection the flows take the last cable listed, as they always have.
  const Case cases[] = {
      {{}, 0x22},          {{"FTC00001", ""}, 0x11}, {{"FTH00002", ""}, 0x22},
      {{"", "1-2"}, 0x11}, {{"", "1-3.1"}, 0x22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector.serial + c.selector.location);
    TwoCables cables;
    spi::LibFtdiTransport transport;
    spi::FtdiCable cable{transport, [&] { return cables.first.Now() + cables.second.Now(); },
                         [&](std::chrono::nanoseconds time) { cables.first.Sleep(time); }};
    cable.Select(c.selector);
    testing_support::ScriptedPrompter prompter;
    ui::NullStatusView view;
    spi::FlashLink link{cable, prompter, view};
    ASSERT_TRUE(link.OpenAndIdentify()) << ::testing::PrintToString(prompter.texts());
    uint8_t byte = 0;
    ASSERT_TRUE(link.ReadFlash(0, &byte, 1));
    EXPECT_EQ(byte, c.firstByte);
    EXPECT_TRUE(link.CloseUsb());
    EXPECT_EQ(cables.first.openHandles() + cables.second.openHandles(), 0);
  }
}

TEST(CableChoiceOverUsb, ACableNotAttachedIsNamed) {
  struct Case {
    spi::CableSelector selector;
    const char* reason;
  };
  const Case cases[] = {
      {{"FTX99999", ""}, "No FT2232C cable with serial number FTX99999."},
      {{"", "2-1"}, "No FT2232C cable at USB location 2-1."},
  };
  for (const Case& c : cases) {
    TwoCables cables;
    spi::LibFtdiTransport transport;
    spi::FtdiCable cable{transport, [&] { return cables.first.Now(); },
                         [&](std::chrono::nanoseconds time) { cables.first.Sleep(time); }};
    cable.Select(c.selector);
    testing_support::ScriptedPrompter prompter;
    ui::NullStatusView view;
    spi::FlashLink link{cable, prompter, view};
    EXPECT_FALSE(link.OpenAndIdentify());
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"FT2232C device not found.", c.reason}));
  }
}

// One line per cable: serial, location, chip, and who may have it; a listing neither claims a
// free cable for good nor disturbs one another program holds.
TEST(CablesCommand, ListsEveryCableAndWhoHasIt) {
  M25pFlash chip{k2MiB};
  UsbFt2232 free{&chip, {ChipType::Ft2232C, "FTC00001", 1, {2}}};
  UsbFt2232 held{&chip, {ChipType::Ft2232H, "FTH00002", 1, {3, 1}}};
  UsbFt2232 denied{&chip, {ChipType::Ft2232C, "FTC00003", 2, {1}}};
  held.HoldChannelAElsewhere(true);
  denied.DenyAccess(true);

  spi::LibFtdiTransport transport;
  testing_support::ScriptedPrompter prompter;
  std::ostringstream out, err;
  cli::MessageOutput messages(err, false);
  EXPECT_EQ(cli::ListCables(transport, prompter, messages, out), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(
      out.str(),
      "FTC00001         1-2          FT2232C  free\n"
      "FTH00002         1-3.1        FT2232H  in use by another program\n"
      "-                2-1          FT2232C  no permission: install the cable's udev rule\n");
  EXPECT_TRUE(prompter.texts().empty());
  EXPECT_FALSE(free.claimed(0));
  EXPECT_TRUE(free.driverBound(0)) << "the serial driver stays bound to a free cable";
  EXPECT_EQ(free.openHandles() + held.openHandles() + denied.openHandles(), 0);
}

// Standard output holds the listing alone: none attached is said on standard error.
TEST(CablesCommand, NoCableIsNoFailure) {
  spi::LibFtdiTransport transport;
  testing_support::ScriptedPrompter prompter;
  std::ostringstream out, err;
  cli::MessageOutput messages(err, false);
  EXPECT_EQ(cli::ListCables(transport, prompter, messages, out), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "halvon-siren: No FT2232C cable is attached.\n");
}

// A listing that cannot reach standard output (a full disk, a closed pipe) is a failure.
TEST(CablesCommand, AListingStandardOutputCannotTakeFails) {
  M25pFlash chip{k2MiB};
  UsbFt2232 cable{&chip, {ChipType::Ft2232C, "FTC00001", 1, {2}}};
  // Takes no byte, as /dev/full.
  struct FullBuffer final : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
  } full;
  std::ostream out(&full);
  std::ostringstream err;
  EXPECT_EQ(cli::Run({"cables"}, out, err), 1);
  EXPECT_EQ(err.str(), "halvon-siren: The results could not be written to standard output.\n");
}

}  // namespace

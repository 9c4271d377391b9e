/*
 * Prints one line for each attached FT2232C cable to out, while notes and errors go to the message
 * side. ListCables works with whichever transport it is handed; Cables gives it the libftdi one.
 */
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "spi/cable_survey.h"
#include "spi/libftdi_transport.h"

namespace cli {

int ListCables(spi::FtdiTransport& transport, ui::Prompter& prompter, MessageOutput& output,
               std::ostream& out) {
  std::vector<spi::AttachedCable> cables;
  if (spi::SurveyCables(transport, cables) < 0) {
    prompter.ShowMessage({"The USB devices could not be listed.", "", ui::Icon::Stop});
    return kFailedStatus;
  }
  // A note, not a listing: a script that reads the lines finds none.
  if (cables.empty()) output.Write(MessagePrefix("") + "No FT2232C cable is attached.\n");
  for (const auto& cable : cables) out << spi::CableLine(cable) << "\n";
  // Finding no cable is also a success; just a failed survey gives an error status.
  return 0;
}

int Cables(ui::Prompter& prompter, MessageOutput& output, std::ostream& out) {
  spi::LibFtdiTransport transport;
  return ListCables(transport, prompter, output, out);
}

}  // namespace cli

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spi {

// The operations of a simulated cable, for counting calls and injecting failures. StatusRead is
// a transfer whose first control byte is "read status register"; it is counted besides it.
enum class CableCall {
  CountDevices,
  DescribeDevice,
  OpenDevice,
  CloseDevice,
  StartSpi,
  QueryClockFrequency,
  SetPinLevels,
  ReadUpperPins,
  TransferOut,
  TransferIn,
  StatusRead
};

// One fault of a simulated siren. Counts start at 1 and run from the moment the faults are
// given to the cable; once a fault strikes it stays, as a broken cable or chip does.
struct SimulatedFault {
  enum class Kind {
    Command,  // "OP@N": the call carrying the N-th command OP (two hex digits), and every later
              // call carrying OP, fails
    Call,     // "open@N", "close@N", ...: the N-th call of that cable operation and every later one
    Stuck,    // "stuck@N": from the N-th program or erase command on, the chip stays busy
    Worn,     // "worn@N": from the N-th program or erase command on, programming leaves the
              // lowest bit of every byte erased
    Gone,     // "gone@N": from the N-th cable call of any kind on, every call fails
    Save,     // "save": writing the simulated siren's flash back at close fails
  };
  Kind kind = Kind::Save;
  uint8_t opcode = 0;                        // Command
  CableCall call = CableCall::CountDevices;  // Call
  uint32_t from = 1;                         // the N of the word

  bool operator==(const SimulatedFault&) const = default;
};

// Parses a comma-separated list of faults (blanks around words allowed; empty text is no
// fault). Nothing, with error naming the offending word, for anything else.
std::optional<std::vector<SimulatedFault>> ParseSimulatedFaults(std::string_view text,
                                                                std::string& error);

// The words the parser knows, for help texts.
inline constexpr const char* kSimulatedFaultWords =
    "OP@N (OP: 03 read, 05 status read, 02 page program, d8 sector erase, c7 bulk erase, "
    "06 write enable, ab signature), stuck@N, worn@N, gone@N, save, or a cable operation@N "
    "(count, "
    "describe, open, close, spi, clock, pins, gpio, out, in)";

// The environment variable a simulated siren takes its faults from.
inline constexpr const char* kSimulatedFaultsVariable = "HALVON_SIM_FAULTS";

}  // namespace spi

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spi/cable_library.h"
#include "spi/ftdi_transport.h"
#include "spi/mpsse_commands.h"

namespace spi {

// The FT2232C (or FT2232H) USB SPI cable, driven through channel A's MPSSE engine in SPI mode 0.
//
// USB round trips are what make a cable slow (each costs at least a 1 ms USB frame), so
// TransferOut only queues its commands and TransferIn sends the queue, its own commands and
// "send immediate" in one USB write and reads the reply: one round trip per TransferIn, none
// per TransferOut; Exchange does the same for a whole batch of frames. The status a TransferOut
// returns is therefore the status of queueing it; a USB failure of its bytes shows at the next call
// that writes: TransferIn, Exchange, ReadUpperPins, SetPinLevels, Wait, CloseDevice, or the
// TransferOut that fills the queue past kQueueLimit. A call with a bad parameter queues and sends
// nothing, an Exchange with one bad frame among good ones included.
//
// Every read ends: the reply is collected until it is complete or the deadline passes (a
// pulled cable fails within about a second, it never hangs the program).
//
// After a write or read that failed or timed out, the MPSSE engine may still be inside a command
// of it (a shift waiting for the rest of its bytes) and would take whatever comes next as part of
// it. So the next call that sends anything (TransferOut, TransferIn, Exchange, SetPinLevels,
// ReadUpperPins, Wait, CloseDevice) first sets the engine up again as StartSpi does, with the
// clock and the pins as last set. If that fails, so does the call, having sent nothing of its
// own, and the call after it tries again.
class FtdiCable final : public CableLibrary {
 public:
  // Monotonic time since any fixed start, and a way to let time pass on it.
  using Clock = std::function<std::chrono::nanoseconds()>;
  using Sleeper = std::function<void(std::chrono::nanoseconds)>;

  // Latency timer: how long the chip may hold a short reply; "send immediate" makes it rarely
  // matter, but it also paces the empty reads of a chip that has nothing to say.
  static constexpr uint8_t kLatencyTimerMilliseconds = 2;
  // Queued commands are written once they reach this size (libftdi1's write chunk).
  static constexpr size_t kQueueLimit = 4096;
  // How long a reply may take beyond twice its SPI wire time.
  static constexpr std::chrono::milliseconds kReplyAllowance{500};
  // Most control or data bytes one transfer takes.
  static constexpr uint32_t kMaxTransferBytes = 65536;

  // The cable on the given transport (owned or not, never null); the clock defaults to
  // std::chrono::steady_clock, the sleeper to std::this_thread::sleep_for.
  explicit FtdiCable(FtdiTransport& transport, Clock now = {}, Sleeper sleep = {});
  explicit FtdiCable(std::unique_ptr<FtdiTransport> transport, Clock now = {}, Sleeper sleep = {});

  // The location id of a USB device, as FTDI's own drivers form it: the bus number in the top
  // byte, then one nibble per hub port from the root down (up to six ports; a port number
  // above 15 keeps only its low nibble). Bus 1, ports 2.1 gives 0x01210000.
  static uint32_t LocationIdOf(const UsbPlace& place);
  // "BUS-PORT[.PORT...]": bus 1, ports 2.1 gives "1-2.1".
  static std::string LocationText(const UsbPlace& place);

  // From now on only the selected cable is listed, described and opened.
  void Select(CableSelector selector) { m_selector = std::move(selector); }

  CableStatus CountDevices(uint32_t& count) override;
  // The name is the USB product string with " A" appended (the channel the SPI engine runs
  // on). A buffer too small for it gets the name cut short and a failed status.
  CableStatus DescribeDevice(uint32_t index, char* name, uint32_t bufferSize,
                             uint32_t& locationId) override;
  // Opens the device with that location id whose name matches exactly.
  CableStatus OpenDevice(const char* name, uint32_t locationId, uint32_t& handle) override;
  // Writes what is queued and closes; the pins keep the levels last set.
  CableStatus CloseDevice(uint32_t handle) override;
  // Reset, purge, bit-mode reset, MPSSE mode, latency timer, then loopback off and the divisor
  // (divide-by-5 enabled first on an FT2232H, so divisor 0 is 6 MHz on both chips) and the pins
  // as last set.
  CableStatus StartSpi(uint32_t handle, uint32_t clockDivisor) override;
  CableStatus QueryClockFrequency(uint32_t clockDivisor, uint32_t& hertz) override;
  CableStatus SetPinLevels(uint32_t handle, const ChipSelectIdle& idle,
                           const UpperPinSetup& upper) override;
  CableStatus ReadUpperPins(uint32_t handle, UpperPinLevels& levels) override;
  // Bit counts must be multiples of eight; only the dedicated chip-select line, no
  // write-complete wait and no upper pins during the transfer are supported.
  CableStatus TransferOut(uint32_t handle, const StartCondition& start, bool msbFirst,
                          bool clockOutOnRisingEdge, uint32_t controlBits, const uint8_t* control,
                          uint32_t controlBytes, bool sendData, uint32_t dataBits,
                          const uint8_t* data, uint32_t dataBytes, const WriteWait& wait,
                          const TransferPins& pins) override;
  CableStatus TransferIn(uint32_t handle, const StartCondition& start, bool controlMsbFirst,
                         bool controlOutOnRisingEdge, uint32_t controlBits, const uint8_t* control,
                         uint32_t controlBytes, bool dataMsbFirst, bool dataInOnRisingEdge,
                         uint32_t dataBits, uint8_t* buffer, uint32_t& bytesReturned,
                         const TransferPins& pins) override;

  // The whole batch in one USB write, idle times as slowed clocks with chip select high, and
  // every reply in one round trip, read while the batch is written.
  CableStatus Exchange(uint32_t handle, std::span<const SpiFrame> frames) override;
  // Writes what is queued, then sleeps: long waits are the host's, not the cable's.
  CableStatus Wait(uint32_t handle, double seconds) override;

  // Why the last listing or opening failed, when the user can do something about it: no cable
  // with the selected serial number or location, no permission, another program holds it.
  std::string FailureText() const override { return m_failure; }

 private:
  // The listed devices this cable may use, as indexes into places; false when the list
  // cannot be had.
  bool Usable(std::vector<UsbPlace>& places, std::vector<size_t>& usable);
  bool IsOpen(uint32_t handle) const { return m_handle != 0 && handle == m_handle; }
  void CloseTransport();
  // StartSpi after its reset: purge, bit-mode reset, MPSSE mode, latency timer and the set-up
  // commands. The engine counts as out of step until all of that has succeeded.
  CableStatus SetUpMpsse(uint32_t clockDivisor);
  // Sets the engine up again, at the divisor last set, if a transfer failed since it was.
  CableStatus EnsureInStep();
  // Writes the queue (and empties it, whatever the outcome).
  CableStatus WriteQueue();
  // Writes the queue, which ends with a command that has a reply, and reads that reply;
  // idleSeconds is the time the queue's idle commands take on top of its bytes.
  CableStatus WriteAndRead(std::span<uint8_t> reply, size_t& received, double idleSeconds = 0);

  std::unique_ptr<FtdiTransport> m_ownedTransport;
  FtdiTransport& m_transport;
  Clock m_now;
  Sleeper m_sleep;
  CableSelector m_selector;
  std::string m_failure;

  uint32_t m_handle = 0;
  uint32_t m_lastHandle = 0;
  mpsse::ChipType m_chip = mpsse::ChipType::Ft2232C;
  uint32_t m_divisor = 0;
  // The low byte as last set; transfers keep its general-purpose lines.
  mpsse::PinByte m_lowPins = mpsse::kLowPinsAtStart;
  // The high byte as last set (none until SetPinLevels), for setting the engine up again.
  std::optional<mpsse::PinByte> m_highPins;
  // A transfer failed: the engine may be inside one of its commands. Nothing is queued then.
  bool m_outOfStep = false;
  std::vector<uint8_t> m_queue;
  std::vector<uint8_t> m_frame;
  std::vector<uint8_t> m_replies;
};

}  // namespace spi

/*
 * Drives SPI through the MPSSE engine of an FT2232C cable: calls append engine commands to
 * m_queue, which goes to the USB transport once it reaches kQueueLimit or as soon as a reply, a
 * pin change, a wait or a close needs it sent. OpenDevice finds a cable by name and location and
 * hands out a handle; StartSpi must follow before transfers, because opening sends no engine
 * setup. A failed exchange sets m_outOfStep, and the next command first goes through EnsureInStep,
 * which sets the engine up again from the remembered divisor and pin levels.
 */
#include "spi/ftdi_cable.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace spi {
namespace {

using std::chrono::nanoseconds;

// What the user is told, after the flows' own message, when a cable cannot be had.
constexpr const char* kNoPermissionText =
    "Access to the FT2232C cable was denied.\nInstall the cable's udev rule (see the help page) "
    "and plug the cable in again.";
constexpr const char* kBusyText = "The FT2232C cable is in use by another program.";

// The FT2232's channel A carries the SPI engine; its name says so.
constexpr const char* kChannelSuffix = " A";
// Six ports of four bits each fill the 24 bits below the bus number in a location id.
constexpr int kLocationPorts = 6;

// A steady clock keeps reply deadlines unmoved when the system time is changed.
std::chrono::nanoseconds SteadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }
void SteadySleep(std::chrono::nanoseconds time) { std::this_thread::sleep_for(time); }

// Whole bytes only: the M25P and every user of this cable move bytes.
bool ValidBits(uint32_t bits, const void* bytes, uint32_t byteCount) {
  // A count of 12 bits is refused, 24 bits need a byteCount of at least 3, and a null pointer
  // passes only with zero bits.
  return bits % 8 == 0 && bits / 8 <= byteCount && bits / 8 <= FtdiCable::kMaxTransferBytes &&
         (bits == 0 || bytes != nullptr);
}

// Counted in bytes, so no count of bits can wrap around.
bool ValidFrame(const SpiFrame& frame) {
  const auto valid = [](uint32_t count, const void* bytes) {
    return count <= FtdiCable::kMaxTransferBytes && (count == 0 || bytes != nullptr);
  };
  return valid(frame.outBytes, frame.out) && valid(frame.inBytes, frame.in);
}

bool Supported(const StartCondition& start, const TransferPins& pins) {
  if (start.chipSelectLine != 0) return false;
  return std::all_of(std::begin(pins.use), std::end(pins.use), [](uint32_t u) { return u == 0; });
}

// Twice the time the bytes take on the wire at the divisor's clock.
nanoseconds WireAllowance(size_t bytes, uint32_t divisor) {
  // The floor of 1 Hz keeps the division below from dividing by zero. At 6 MHz, 1000 bytes give
  // 16,000 bit times, about 2.7 ms.
  const uint64_t hertz = std::max<uint32_t>(mpsse::ClockFrequency(divisor), 1);
  return nanoseconds(int64_t(2 * 8 * uint64_t(bytes) * 1'000'000'000ull / hertz));
}

}  // namespace

// An empty clock or sleeper falls back to the steady clock and a real thread sleep, so a caller
// can supply its own time. The transport stays owned by the caller.
FtdiCable::FtdiCable(FtdiTransport& transport, Clock now, Sleeper sleep)
    : m_transport(transport),
      m_now(now ? std::move(now) : Clock(SteadyNow)),
      m_sleep(sleep ? std::move(sleep) : Sleeper(SteadySleep)) {}

// Takes ownership of the transport. m_ownedTransport has to be declared before m_transport in the
// class, since members are initialised in declaration order and m_transport is taken from the
// pointer.
FtdiCable::FtdiCable(std::unique_ptr<FtdiTransport> transport, Clock now, Sleeper sleep)
    : m_ownedTransport(std::move(transport)),
      m_transport(*m_ownedTransport),
      m_now(now ? std::move(now) : Clock(SteadyNow)),
      m_sleep(sleep ? std::move(sleep) : Sleeper(SteadySleep)) {}

// Packs the place into 32 bits, bus on top and the port nearest the bus in the highest nibble: bus
// 1 with ports 2 and 3 gives 0x01230000. Ports beyond the sixth are left out and only the low four
// bits of a port count, so deeper places can share an id.
uint32_t FtdiCable::LocationIdOf(const UsbPlace& place) {
  uint32_t id = uint32_t(place.bus) << 24;
  const size_t depth = std::min<size_t>(place.ports.size(), kLocationPorts);
  for (size_t i = 0; i < depth; ++i) id |= uint32_t(place.ports[i] & 0x0F) << (20 - 4 * i);
  return id;
}

// Bus 1 with ports 2 and 3 gives "1-2.3", the form a location selector has to match exactly.
// Unlike the id, the text keeps the full port path.
std::string FtdiCable::LocationText(const UsbPlace& place) {
  std::string text = std::to_string(place.bus);
  for (size_t i = 0; i < place.ports.size(); ++i) {
    text += (i == 0 ? "-" : ".") + std::to_string(place.ports[i]);
  }
  return text;
}

// Fills usable with indexes into places, the same indexes the transport calls take. An empty
// selector accepts every cable, and a location takes precedence over a serial number. False means
// the listing itself failed; finding no match still returns true, with the reason in m_failure.
bool FtdiCable::Usable(std::vector<UsbPlace>& places, std::vector<size_t>& usable) {
  usable.clear();
  if (m_transport.ListDevices(places) < 0) return false;
  bool denied = false;
  for (size_t i = 0; i < places.size(); ++i) {
    if (m_selector.empty()) {
      usable.push_back(i);
    } else if (!m_selector.location.empty()) {
      if (LocationText(places[i]) == m_selector.location) usable.push_back(i);
    } else {
      CableFacts facts;
      // A cable whose facts cannot be read is passed over, so it does not hide a matching one
      // later in the list.
      if (m_transport.Facts(i, facts) < 0) continue;
      if (facts.serial == m_selector.serial) usable.push_back(i);
      denied = denied || facts.holder == CableHolder::NoPermission;
    }
  }
  if (usable.empty() && !m_selector.empty()) {
    // A cable the user may not open cannot tell its serial number: it may be the one.
    m_failure = denied ? kNoPermissionText
                : !m_selector.location.empty()
                    ? "No FT2232C cable at USB location " + m_selector.location + "."
                    : "No FT2232C cable with serial number " + m_selector.serial + ".";
  }
  return true;
}

// A count of zero with kCableOk means no usable cable was found, while a failed listing returns an
// error.
CableStatus FtdiCable::CountDevices(uint32_t& count) {
  count = 0;
  m_failure.clear();
  std::vector<UsbPlace> places;
  std::vector<size_t> usable;
  if (!Usable(places, usable)) return kCableIoError;
  count = uint32_t(usable.size());
  return kCableOk;
}

// The index counts usable cables, not listed ones: with usable holding 1 and 3, index 1 describes
// place 3. The list is read afresh on each call, so an index holds only while the plugged-in
// cables stay the same.
CableStatus FtdiCable::DescribeDevice(uint32_t index, char* name, uint32_t bufferSize,
                                      uint32_t& locationId) {
  if (name == nullptr || bufferSize == 0) return kCableInvalidParameter;
  name[0] = '\0';
  std::vector<UsbPlace> places;
  std::vector<size_t> usable;
  if (!Usable(places, usable)) return kCableIoError;
  if (index >= usable.size()) return kCableDeviceNotFound;
  locationId = LocationIdOf(places[usable[index]]);
  std::string product;
  if (const int result = m_transport.ProductString(usable[index], product); result < 0) {
    if (result == kTransportNoPermission) m_failure = kNoPermissionText;
    return kCableIoError;
  }
  const std::string full = product + kChannelSuffix;
  // One byte is kept for the terminator. "FT2232C A" has 9 characters and needs 10 bytes; with 8,
  // the caller gets "FT2232C", the location id and kCableInvalidParameter.
  const size_t copied = std::min<size_t>(full.size(), bufferSize - 1);
  std::memcpy(name, full.data(), copied);
  name[copied] = '\0';
  return copied == full.size() ? kCableOk : kCableInvalidParameter;
}

// Closes a cable that is already open before searching, so its handle ends even if the new open
// fails. Both the location id and the name including the channel suffix must match.
CableStatus FtdiCable::OpenDevice(const char* name, uint32_t locationId, uint32_t& handle) {
  handle = 0;
  if (name == nullptr) return kCableInvalidParameter;
  CloseTransport();
  m_failure.clear();
  std::vector<UsbPlace> places;
  std::vector<size_t> usable;
  if (!Usable(places, usable)) return kCableIoError;
  CableStatus status = kCableDeviceNotFound;
  for (const size_t i : usable) {
    if (LocationIdOf(places[i]) != locationId) continue;
    std::string product;
    if (const int result = m_transport.ProductString(i, product); result < 0) {
      if (result == kTransportNoPermission) {
        m_failure = kNoPermissionText;
        // The search goes on, but if nothing else matches the caller learns that a cable was there
        // and could not be opened, instead of kCableDeviceNotFound.
        status = kCableDeviceNotOpened;
      }
      continue;
    }
    if (product + kChannelSuffix != name) continue;
    if (const int result = m_transport.Open(i); result < 0) {
      if (result == kTransportBusy) m_failure = kBusyText;
      if (result == kTransportNoPermission) m_failure = kNoPermissionText;
      return result == kTransportBusy ? kCableDeviceBusy : kCableDeviceNotOpened;
    }
    m_chip = m_transport.Chip();
    // m_handle is still 0 here, so CloseTransport would do nothing and the transport is closed
    // directly.
    if (m_chip == mpsse::ChipType::Other) {
      m_transport.Close();
      return kCableDeviceNotOpened;
    }
    // Each open gets a new number, so a handle from an earlier open does not match the current
    // one. Zero stands for no open cable and is skipped when the counter wraps.
    m_handle = ++m_lastHandle;
    if (m_handle == 0) m_handle = m_lastHandle = 1;
    // Nothing carries over from the cable opened before: its divisor, pin levels and queued
    // commands would otherwise end up in this one's setup.
    m_divisor = 0;
    m_lowPins = mpsse::kLowPinsAtStart;
    m_highPins.reset();
    m_outOfStep = false;
    m_queue.clear();
    handle = m_handle;
    return kCableOk;
  }
  return status;
}

// Drops commands still queued, which is why CloseDevice writes them first.
void FtdiCable::CloseTransport() {
  if (m_handle == 0) return;
  m_transport.Close();
  m_handle = 0;
  m_queue.clear();
}

CableStatus FtdiCable::CloseDevice(uint32_t handle) {
  if (!IsOpen(handle)) return kCableInvalidHandle;
  // Even with nothing queued: an engine left inside a command would keep chip select low.
  CableStatus status = EnsureInStep();
  // The cable is closed below even if this write fails; the status only reports that the last
  // commands may not have arrived.
  if (status == kCableOk) status = WriteQueue();
  CloseTransport();
  return status;
}

CableStatus FtdiCable::StartSpi(uint32_t handle, uint32_t clockDivisor) {
  if (!IsOpen(handle)) return kCableInvalidHandle;
  if (clockDivisor > mpsse::kMaxDivisor) return kCableInvalidParameter;
  // Commands queued before the reset would be thrown away by it.
  if (const CableStatus status = WriteQueue(); status != kCableOk) return status;
  if (m_transport.Reset() < 0) {
    // The next command then repeats the whole setup through EnsureInStep.
    m_outOfStep = true;
    return kCableIoError;
  }
  return SetUpMpsse(clockDivisor);
}

CableStatus FtdiCable::SetUpMpsse(uint32_t clockDivisor) {
  // Out of step until the engine is known to be set up.
  m_outOfStep = true;
  // A purge leaves a command the engine has begun in place; the bit-mode reset ends it, and
  // MPSSE mode starts the engine afresh with every pin an input.
  if (m_transport.Purge() < 0 || m_transport.ResetBitMode() < 0 || m_transport.SetMpsseMode() < 0 ||
      m_transport.SetLatencyTimer(kLatencyTimerMilliseconds) < 0) {
    return kCableIoError;
  }
  // Replaces the queue, which is empty by now: StartSpi has written it, and the failures that set
  // m_outOfStep clear it. The setup uses the remembered low pins, so a recovery brings back the
  // levels last recorded.
  m_queue = mpsse::SetupCommands(m_chip, uint16_t(clockDivisor), m_lowPins);
  // The upper pins are set only once SetPinLevels has given them levels; until then they are left
  // as the mode change put them.
  if (m_highPins) mpsse::AppendSetHighByte(m_queue, *m_highPins);
  if (const CableStatus status = WriteQueue(); status != kCableOk) return status;
  // Stored only after the setup was written, so a recovery after a failed StartSpi uses the last
  // divisor that went through.
  m_divisor = clockDivisor;
  m_outOfStep = false;
  return kCableOk;
}

// Repairs the engine before the next command instead of at the moment of failure. The commands
// lost in the failure are not sent again.
CableStatus FtdiCable::EnsureInStep() { return m_outOfStep ? SetUpMpsse(m_divisor) : kCableOk; }

CableStatus FtdiCable::QueryClockFrequency(uint32_t clockDivisor, uint32_t& hertz) {
  hertz = 0;
  if (clockDivisor > mpsse::kMaxDivisor) return kCableInvalidParameter;
  hertz = mpsse::ClockFrequency(clockDivisor);
  return kCableOk;
}

CableStatus FtdiCable::SetPinLevels(uint32_t handle, const ChipSelectIdle& idle,
                                    const UpperPinSetup& upper) {
  if (!IsOpen(handle)) return kCableInvalidHandle;
  if (const CableStatus status = EnsureInStep(); status != kCableOk) return status;
  // Recorded before the write, so if it fails the next setup still applies the new levels.
  m_lowPins = mpsse::LowPinsOf(idle);
  m_highPins = mpsse::HighPinsOf(upper);
  mpsse::AppendSetLowByte(m_queue, m_lowPins);
  mpsse::AppendSetHighByte(m_queue, *m_highPins);
  // Written at once: the pins have their levels when the call returns.
  return WriteQueue();
}

CableStatus FtdiCable::ReadUpperPins(uint32_t handle, UpperPinLevels& levels) {
  levels = {};
  if (!IsOpen(handle)) return kCableInvalidHandle;
  if (const CableStatus status = EnsureInStep(); status != kCableOk) return status;
  // Commands already queued go out ahead of the read. The send-immediate command makes the chip
  // return the single byte without waiting for its latency timer.
  m_queue.insert(m_queue.end(), {mpsse::kReadHighByte, mpsse::kSendImmediate});
  uint8_t reply = 0;
  size_t received = 0;
  const CableStatus status = WriteAndRead({&reply, 1}, received);
  if (status == kCableOk) levels = mpsse::UpperLevelsOf(reply);
  return status;
}

// kCableOk can mean merely queued: below kQueueLimit nothing is sent yet, and a write error then
// shows up in a later call that sends the queue.
CableStatus FtdiCable::TransferOut(uint32_t handle, const StartCondition& start, bool msbFirst,
                                   bool clockOutOnRisingEdge, uint32_t controlBits,
                                   const uint8_t* control, uint32_t controlBytes, bool sendData,
                                   uint32_t dataBits, const uint8_t* data, uint32_t dataBytes,
                                   const WriteWait& wait, const TransferPins& pins) {
  if (!IsOpen(handle)) return kCableInvalidHandle;
  if (!Supported(start, pins) || wait.waitForSignal != 0 ||
      !ValidBits(controlBits, control, controlBytes) ||
      (sendData && !ValidBits(dataBits, data, dataBytes))) {
    return kCableInvalidParameter;
  }
  if (const CableStatus status = EnsureInStep(); status != kCableOk) return status;
  // Control and data go out in one shift command: the chip sees one continuous frame.
  m_frame.assign(control, control + controlBits / 8);
  if (sendData) m_frame.insert(m_frame.end(), data, data + dataBits / 8);
  const mpsse::FramePins frame = mpsse::FramePinsOf(m_lowPins, start);
  mpsse::AppendTransferOut(m_queue, frame, mpsse::DataOutOpcode(msbFirst, clockOutOnRisingEdge),
                           m_frame);
  // The next frame and any recovery start from the levels this frame leaves behind.
  m_lowPins = frame.released;
  return m_queue.size() >= kQueueLimit ? WriteQueue() : kCableOk;
}

CableStatus FtdiCable::TransferIn(uint32_t handle, const StartCondition& start,
                                  bool controlMsbFirst, bool controlOutOnRisingEdge,
                                  uint32_t controlBits, const uint8_t* control,
                                  uint32_t controlBytes, bool dataMsbFirst, bool dataInOnRisingEdge,
                                  uint32_t dataBits, uint8_t* buffer, uint32_t& bytesReturned,
                                  const TransferPins& pins) {
  bytesReturned = 0;
  if (!IsOpen(handle)) return kCableInvalidHandle;
  // The buffer's size is not passed in, so the caller must provide at least dataBits / 8 bytes.
  const uint32_t readBytes = dataBits / 8;
  if (!Supported(start, pins) || !ValidBits(controlBits, control, controlBytes) ||
      !ValidBits(dataBits, buffer, readBytes)) {
    return kCableInvalidParameter;
  }
  if (const CableStatus status = EnsureInStep(); status != kCableOk) return status;
  const mpsse::FramePins frame = mpsse::FramePinsOf(m_lowPins, start);
  mpsse::AppendTransferIn(
      m_queue, frame, mpsse::DataOutOpcode(controlMsbFirst, controlOutOnRisingEdge),
      {control, controlBits / 8}, mpsse::DataInOpcode(dataMsbFirst, dataInOnRisingEdge), readBytes);
  m_lowPins = frame.released;
  // With no reply to wait for, the commands are still written before the call returns, unlike in
  // TransferOut.
  if (readBytes == 0) return WriteQueue();
  m_queue.push_back(mpsse::kSendImmediate);
  size_t received = 0;
  const CableStatus status = WriteAndRead({buffer, readBytes}, received);
  // After a timeout or a failed read this still tells how many leading bytes of the buffer
  // arrived.
  bytesReturned = uint32_t(received);
  return status;
}

// Sends a batch of mode 0 frames in one write and collects their replies in one read. If that read
// fails, no frame's in buffer has been touched.
CableStatus FtdiCable::Exchange(uint32_t handle, std::span<const SpiFrame> frames) {
  if (!IsOpen(handle)) return kCableInvalidHandle;
  // The whole batch or nothing: a frame queued before a bad one would go out with the next write.
  if (!std::all_of(frames.begin(), frames.end(), ValidFrame)) return kCableInvalidParameter;
  if (const CableStatus status = EnsureInStep(); status != kCableOk) return status;
  size_t replyBytes = 0;
  double idleSeconds = 0;
  const mpsse::FramePins pins = mpsse::FramePinsOf(m_lowPins, kSpiMode0);
  for (const SpiFrame& frame : frames) {
    if (frame.idleSeconds > 0) {
      mpsse::AppendIdle(m_queue, frame.idleSeconds, uint16_t(m_divisor));
      // The engine spends this time idling inside the batch, so it has to be added to the reply
      // deadline.
      idleSeconds += mpsse::IdleSeconds(frame.idleSeconds);
    }
    const std::span<const uint8_t> out(frame.out, frame.outBytes);
    if (frame.inBytes == 0) {
      mpsse::AppendTransferOut(m_queue, pins, mpsse::DataOutOpcode(true, false), out);
    } else {
      mpsse::AppendTransferIn(m_queue, pins, mpsse::DataOutOpcode(true, false), out,
                              mpsse::DataInOpcode(true, true), frame.inBytes);
    }
    replyBytes += frame.inBytes;
  }
  m_lowPins = pins.released;
  // A batch without replies may stay queued, as in TransferOut.
  if (replyBytes == 0) return m_queue.size() >= kQueueLimit ? WriteQueue() : kCableOk;
  m_queue.push_back(mpsse::kSendImmediate);
  m_replies.resize(replyBytes);
  size_t received = 0;
  const CableStatus status = WriteAndRead(m_replies, received, idleSeconds);
  if (status != kCableOk) return status;
  // Each frame's reply follows the previous one's in the order the frames were clocked.
  const uint8_t* reply = m_replies.data();
  // Frames reading 4, 0 and 256 bytes share a 260-byte reply: the first takes offset 0, the second
  // nothing, the third starts at offset 4.
  for (const SpiFrame& frame : frames) {
    std::copy_n(reply, frame.inBytes, frame.in);
    reply += frame.inBytes;
  }
  return kCableOk;
}

// Sleeps even when the write failed, and returns that failure afterwards. Zero or negative seconds
// only send the queue.
CableStatus FtdiCable::Wait(uint32_t handle, double seconds) {
  if (!IsOpen(handle)) return kCableInvalidHandle;
  // The commands still queued must reach the chip before the time they wait for starts.
  CableStatus status = EnsureInStep();
  if (status == kCableOk) status = WriteQueue();
  if (seconds > 0)
    m_sleep(std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(seconds)));
  return status;
}

CableStatus FtdiCable::WriteQueue() {
  if (m_queue.empty()) return kCableOk;
  const int written = m_transport.Write(m_queue);
  // A short write counts as a failure too. The queue is emptied either way, so the unsent rest is
  // dropped, not retried.
  const bool complete = written >= 0 && size_t(written) == m_queue.size();
  m_queue.clear();
  // Part of it may have reached the engine, which then waits for the rest of a command.
  if (!complete) m_outOfStep = true;
  return complete ? kCableOk : kCableIoError;
}

// Sends the queue and fills reply completely or fails; received counts the bytes that arrived
// before a failure in the read loop.
CableStatus FtdiCable::WriteAndRead(std::span<uint8_t> reply, size_t& received,
                                    double idleSeconds) {
  received = 0;
  // A fixed allowance plus twice the wire time of both directions and twice the idle time, so a
  // batch idling for 0.5 s gets an extra second. It must be worked out before the queue is
  // cleared.
  const nanoseconds allowance =
      kReplyAllowance + WireAllowance(m_queue.size() + reply.size(), m_divisor) +
      2 * std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(idleSeconds));
  const nanoseconds deadline = m_now() + allowance;
  const int early =
      m_transport.WriteWhileReading(m_queue, reply, [&] { return m_now() >= deadline; });
  m_queue.clear();
  if (early < 0) {
    // A reply that arrives late must not be taken for the answer to the next command.
    m_transport.Purge();
    m_outOfStep = true;
    // The same negative result is reported as a timeout once the deadline has passed, and as an
    // I/O error before that.
    return m_now() >= deadline ? kCableTimeout : kCableIoError;
  }
  // The clamp keeps received within reply, which subspan below requires.
  received = std::min(size_t(early), reply.size());
  CableStatus status = kCableOk;
  while (received < reply.size()) {
    // A read of zero bytes is no error; the loop asks again until the deadline.
    const int got = m_transport.Read(reply.subspan(received));
    if (got < 0) {
      status = kCableIoError;
      break;
    }
    received += std::min(size_t(got), reply.size() - received);
    // The deadline is checked only while bytes are missing, so a reply completed by a late read
    // still succeeds.
    if (received < reply.size() && m_now() >= deadline) {
      status = kCableTimeout;
      break;
    }
  }
  // A reply that arrives late must not be taken for the answer to the next command, and the
  // engine may still be inside a command of this batch.
  if (status != kCableOk) {
    m_transport.Purge();
    m_outOfStep = true;
  }
  return status;
}

}  // namespace spi

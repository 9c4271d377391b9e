#include "spi/simulated_cable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/file_output.h"
#include "base/input_file.h"
#include "base/shared_folders.h"
#include "base/system_calls.h"
#include "base/text_format.h"

namespace spi {
namespace {

// Location id of the first cable, as an FT2232C on a root hub port reports it; the next cables
// count up from it.
constexpr uint32_t kFirstLocationId = 0x211;
// Handles carry a fixed tag above a count of opens, so they are never 0 and a stale handle of an
// earlier open does not match.
constexpr uint32_t kHandleTag = 0x51C00000;
// A data line that nobody drives floats high through its pull-up.
constexpr uint8_t kFloatingByte = 0xFF;

// SPI mode 0 on the dedicated chip-select line: clock idle low, chip select active low.
bool IsSpiMode0Start(const StartCondition& start) {
  return start.clockHigh == 0 && start.chipSelectHigh == 1 && start.chipSelectLine == 0;
}

bool BytesMatchBits(uint32_t bits, uint32_t bytes) { return uint64_t(bits) == uint64_t(bytes) * 8; }

bool IsWriteCommand(uint8_t opcode) {
  return opcode == M25pFlash::kPageProgram || opcode == M25pFlash::kSectorErase ||
         opcode == M25pFlash::kBulkErase;
}

// Reads the whole of a file that is open, from its start.
bool ReadAll(int fd, std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

SimulatedCable::SimulatedCable(uint32_t chipSize)
    : m_chip(chipSize),
      m_notice([](const std::string& text) { std::fputs(text.c_str(), stderr); }) {
  m_chip.SetClock(&m_nowSeconds);
}

SimulatedCable::~SimulatedCable() {
  if (m_lockFd >= 0) ::close(m_lockFd);
}

std::unique_ptr<SimulatedCable> SimulatedCable::FromFile(const std::string& path,
                                                         std::string& error, MissingFile missing) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno != ENOENT || missing == MissingFile::Refuse) {
      error = base::PathReason(path, errno);
      return nullptr;
    }
    auto cable = std::make_unique<SimulatedCable>(kNewFileChipSize);
    // Never over a file another program created meanwhile: then that one is the siren.
    switch (base::CreateFileContents(path, cable->m_chip.memory(), error)) {
      case base::Creation::Created:
        cable->m_path = path;
        cable->m_saved = cable->m_chip.memory();
        return cable;
      case base::Creation::Exists:
        return FromFile(path, error, MissingFile::Refuse);
      case base::Creation::Failed:
        return nullptr;
    }
  }
  // Saving renames a new file over the path: through a link that would put the siren somewhere
  // else than where its file is, and a read-only file is one the user wants left alone.
  if (S_ISLNK(named.st_mode)) {
    error = base::ShownPath(path) + ": a symbolic link; name the simulated siren's file itself";
    return nullptr;
  }
  if (!base::CheckOutputPath(path, error)) return nullptr;
  // The mode bits count even for root, whom access() lets write anything.
  if (S_ISREG(named.st_mode) &&
      ((named.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)) {
    error = base::ShownPath(path) + ": the file is read-only";
    return nullptr;
  }
  const base::UniqueFile file = base::OpenRegularFile(path, error);
  if (!file) return nullptr;
  const uint64_t size = base::FileSize(file.get());
  if (size > UINT32_MAX || !M25pFlash::SignatureOfSize(uint32_t(size))) {
    error = base::ShownPath(path) + ": " + std::to_string(size) +
            " bytes is not the size of a flash chip (256 KiB, 512 KiB, 1 MiB, 2 MiB or 4 MiB)";
    return nullptr;
  }
  auto cable = std::make_unique<SimulatedCable>(uint32_t(size));
  std::vector<uint8_t>& memory = cable->m_chip.memory();
  if (std::fread(memory.data(), 1, memory.size(), file.get()) != memory.size()) {
    error = base::ShownPath(path) + ": the flash file cannot be read";
    return nullptr;
  }
  cable->m_path = path;
  cable->m_saved = memory;
  return cable;
}

uint32_t SimulatedCable::LocationIdOf(uint32_t index) { return kFirstLocationId + index; }

void SimulatedCable::InjectFaults(std::vector<SimulatedFault> faults) {
  m_faults = std::move(faults);
  m_callsSinceFaults = {};
  m_commandsSinceFaults = {};
  m_allCallsSinceFaults = 0;
  m_writeCommandsSinceFaults = 0;
}

bool SimulatedCable::HasFault(SimulatedFault::Kind kind) const {
  return std::any_of(m_faults.begin(), m_faults.end(),
                     [kind](const SimulatedFault& fault) { return fault.kind == kind; });
}

bool SimulatedCable::Begin(Call call, const uint8_t* control, uint32_t controlBytes) {
  m_failureText.clear();
  const bool carriesCommand = control != nullptr && controlBytes > 0;
  const uint8_t opcode = carriesCommand ? control[0] : 0;
  const bool statusRead =
      call == Call::TransferIn && carriesCommand && opcode == M25pFlash::kReadStatus;
  ++m_calls[Index(call)];
  ++m_callsSinceFaults[Index(call)];
  if (statusRead) ++m_calls[Index(Call::StatusRead)];
  ++m_allCallsSinceFaults;
  if (carriesCommand) ++m_commandsSinceFaults[opcode];
  for (const SimulatedFault& fault : m_faults) {
    switch (fault.kind) {
      case SimulatedFault::Kind::Gone:
        if (m_allCallsSinceFaults >= fault.from) return true;
        break;
      case SimulatedFault::Kind::Call:
        if (fault.call == call && m_callsSinceFaults[Index(call)] >= fault.from) return true;
        break;
      case SimulatedFault::Kind::Command:
        if (carriesCommand && fault.opcode == opcode &&
            m_commandsSinceFaults[opcode] >= fault.from) {
          return true;
        }
        break;
      case SimulatedFault::Kind::Stuck:
      case SimulatedFault::Kind::Worn:
      case SimulatedFault::Kind::Save:
        break;
    }
  }
  return false;
}

void SimulatedCable::CountWriteCommand(uint8_t opcode) {
  if (!IsWriteCommand(opcode)) return;
  ++m_writeCommandsSinceFaults;
  for (const SimulatedFault& fault : m_faults) {
    if (m_writeCommandsSinceFaults < fault.from) continue;
    if (fault.kind == SimulatedFault::Kind::Stuck) m_chip.SetBusyForever(true);
    if (fault.kind == SimulatedFault::Kind::Worn) m_chip.SetWorn(true);
  }
}

CableStatus SimulatedCable::CountDevices(uint32_t& count) {
  if (Begin(Call::CountDevices)) return kCableIoError;
  count = m_deviceCount;
  return kCableOk;
}

CableStatus SimulatedCable::DescribeDevice(uint32_t index, char* name, uint32_t bufferSize,
                                           uint32_t& locationId) {
  if (Begin(Call::DescribeDevice)) return kCableIoError;
  if (index >= m_deviceCount) return kCableDeviceNotFound;
  if (name == nullptr || bufferSize == 0) return kCableInvalidParameter;
  const size_t length = std::min<size_t>(std::strlen(kDeviceName), bufferSize - 1);
  std::memcpy(name, kDeviceName, length);
  name[length] = '\0';
  locationId = LocationIdOf(index);
  return kCableOk;
}

CableStatus SimulatedCable::OpenDevice(const char* name, uint32_t locationId, uint32_t& handle) {
  if (Begin(Call::OpenDevice)) return kCableIoError;
  if (name == nullptr) return kCableInvalidParameter;
  const bool listed = std::strcmp(name, kDeviceName) == 0 && locationId >= kFirstLocationId &&
                      locationId - kFirstLocationId < m_deviceCount;
  if (!listed) return kCableDeviceNotFound;
  // One program at a time owns the cable.
  if (isOpen()) return kCableIoError;
  if (const CableStatus status = TakeFile(); status != kCableOk) return status;
  ++m_opens;
  m_handle = kHandleTag | (m_opens & 0xFFFF);
  handle = m_handle;
  m_chip.ClearUnerasedPrograms();
  return kCableOk;
}

CableStatus SimulatedCable::CloseDevice(uint32_t handle) {
  if (Begin(Call::CloseDevice)) return kCableIoError;
  if (!IsOpenHandle(handle)) return kCableInvalidHandle;
  m_handle = 0;
  // A closed cable drives no pin: the siren's controller leaves reset.
  m_upper = UpperPinSetup{};
  // A page programmed twice without an erase between passes every verify that compares with
  // the second data, yet a real chip would hold the AND of both: say so, though nothing failed.
  if (const uint32_t unerased = m_chip.unerasedPrograms(); unerased != 0 && m_notice) {
    m_notice(base::Format("simulated chip: %u page programs fell on bytes that were not erased\n",
                          unsigned(unerased)));
  }
  return SaveAndReleaseFile();
}

void SimulatedCable::SetNoticeSink(NoticeSink sink) { m_notice = std::move(sink); }

CableStatus SimulatedCable::TakeFile() {
  if (m_path.empty()) {
    m_saved = m_chip.memory();
    return kCableOk;
  }
  // The lock belongs to the file the path names now: a program that saved meanwhile renamed a
  // new file over the one we opened, so we look again until both are the same.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      m_failureText = base::PathReason(m_path, errno);
      return kCableDeviceNotOpened;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      m_failureText = error == EWOULDBLOCK ? "The simulated siren is in use by another program."
                                           : base::PathReason(m_path, error);
      return error == EWOULDBLOCK ? kCableDeviceBusy : kCableDeviceNotOpened;
    }
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && ::stat(m_path.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      std::vector<uint8_t> bytes(m_chip.size());
      if (!S_ISREG(opened.st_mode) || uint64_t(opened.st_size) != m_chip.size() ||
          !ReadAll(fd, bytes)) {
        ::close(fd);
        m_failureText = base::ShownPath(m_path) + ": the flash file is no longer that of a " +
                        std::to_string(m_chip.size() >> 10) + " KiB chip";
        return kCableDeviceNotOpened;
      }
      // Another program changed the siren since we last saw the file: its work counts. Our own
      // chip keeps what it holds otherwise (a change not yet saved, or one made in a test).
      if (bytes != m_saved) {
        m_chip.memory() = bytes;
        m_saved = std::move(bytes);
      }
      m_lockFd = fd;
      return kCableOk;
    }
    ::close(fd);
  }
  m_failureText = base::ShownPath(m_path) + ": the flash file keeps being replaced";
  return kCableDeviceNotOpened;
}

CableStatus SimulatedCable::SaveAndReleaseFile() {
  CableStatus status = kCableOk;
  if (m_chip.memory() != m_saved) {
    std::string error;
    if (HasFault(SimulatedFault::Kind::Save)) {
      error =
          (m_path.empty() ? std::string("memory") : base::ShownPath(m_path)) + ": injected fault";
    } else if (!m_path.empty() && !base::ReplaceFileContents(m_path, m_chip.memory(), error)) {
    } else {
      m_saved = m_chip.memory();
    }
    if (!error.empty()) {
      m_failureText = "The simulated siren could not be saved.\n" + error;
      status = kCableIoError;
    }
  }
  if (m_lockFd >= 0) {
    ::close(m_lockFd);
    m_lockFd = -1;
  }
  return status;
}

CableStatus SimulatedCable::StartSpi(uint32_t handle, uint32_t clockDivisor) {
  if (Begin(Call::StartSpi)) return kCableIoError;
  if (!IsOpenHandle(handle)) return kCableInvalidHandle;
  if (clockDivisor > kMaxClockDivisor) return kCableInvalidParameter;
  m_byteSeconds = 8.0 * 2 * (1 + clockDivisor) / kMasterClockHertz;
  return kCableOk;
}

CableStatus SimulatedCable::QueryClockFrequency(uint32_t clockDivisor, uint32_t& hertz) {
  if (Begin(Call::QueryClockFrequency)) return kCableIoError;
  if (clockDivisor > kMaxClockDivisor) return kCableInvalidParameter;
  hertz = kMasterClockHertz / ((1 + clockDivisor) * 2);
  return kCableOk;
}

CableStatus SimulatedCable::SetPinLevels(uint32_t handle, const ChipSelectIdle&,
                                         const UpperPinSetup& upper) {
  if (Begin(Call::SetPinLevels)) return kCableIoError;
  if (!IsOpenHandle(handle)) return kCableInvalidHandle;
  m_upper = upper;
  return kCableOk;
}

CableStatus SimulatedCable::ReadUpperPins(uint32_t handle, UpperPinLevels& levels) {
  if (Begin(Call::ReadUpperPins)) return kCableIoError;
  if (!IsOpenHandle(handle)) return kCableInvalidHandle;
  for (int i = 0; i < 4; ++i) {
    // An input pin reads low: nothing on the siren side pulls it up.
    levels.high[i] = m_upper.pin[i].output != 0 && m_upper.pin[i].high != 0 ? 1 : 0;
  }
  return kCableOk;
}

CableStatus SimulatedCable::TransferOut(uint32_t handle, const StartCondition& start, bool msbFirst,
                                        bool clockOutOnRisingEdge, uint32_t controlBits,
                                        const uint8_t* control, uint32_t controlBytes,
                                        bool sendData, uint32_t dataBits, const uint8_t* data,
                                        uint32_t dataBytes, const WriteWait&, const TransferPins&) {
  if (Begin(Call::TransferOut, control, controlBytes)) return kCableIoError;
  if (!IsOpenHandle(handle)) return kCableInvalidHandle;
  // The chip takes SPI mode 0 only: bits out most significant first on the falling edge.
  const bool valid =
      IsSpiMode0Start(start) && msbFirst && !clockOutOnRisingEdge &&
      BytesMatchBits(controlBits, controlBytes) && (controlBytes == 0 || control != nullptr) &&
      BytesMatchBits(dataBits, dataBytes) && (!sendData || dataBytes == 0 || data != nullptr);
  if (!valid) return kCableInvalidParameter;
  Tick();
  RunFrame(control, controlBytes, sendData ? data : nullptr, sendData ? dataBytes : 0, nullptr, 0);
  KeepPace();
  return kCableOk;
}

CableStatus SimulatedCable::TransferIn(uint32_t handle, const StartCondition& start,
                                       bool controlMsbFirst, bool controlOutOnRisingEdge,
                                       uint32_t controlBits, const uint8_t* control,
                                       uint32_t controlBytes, bool dataMsbFirst,
                                       bool dataInOnRisingEdge, uint32_t dataBits, uint8_t* buffer,
                                       uint32_t& bytesReturned, const TransferPins&) {
  if (Begin(Call::TransferIn, control, controlBytes)) return kCableIoError;
  if (!IsOpenHandle(handle)) return kCableInvalidHandle;
  // SPI mode 0: out on the falling edge, in on the rising edge, most significant bit first.
  const bool valid = IsSpiMode0Start(start) && controlMsbFirst && !controlOutOnRisingEdge &&
                     dataMsbFirst && dataInOnRisingEdge &&
                     BytesMatchBits(controlBits, controlBytes) &&
                     (controlBytes == 0 || control != nullptr) && dataBits % 8 == 0 &&
                     (dataBits == 0 || buffer != nullptr);
  if (!valid) return kCableInvalidParameter;
  const uint32_t dataBytes = dataBits / 8;
  Tick();
  RunFrame(control, controlBytes, nullptr, 0, buffer, dataBytes);
  if (dataBytes > 0) Advance(kRoundTripSeconds);
  KeepPace();
  bytesReturned = dataBytes;
  return kCableOk;
}

CableStatus SimulatedCable::Exchange(uint32_t handle, std::span<const SpiFrame> frames) {
  Tick();
  bool replied = false;
  CableStatus status = kCableOk;
  for (const SpiFrame& frame : frames) {
    const Call call = frame.inBytes > 0 ? Call::TransferIn : Call::TransferOut;
    if (Begin(call, frame.out, frame.outBytes)) {
      status = kCableIoError;
      break;
    }
    if (!IsOpenHandle(handle)) return kCableInvalidHandle;
    if ((frame.outBytes > 0 && frame.out == nullptr) ||
        (frame.inBytes > 0 && frame.in == nullptr)) {
      return kCableInvalidParameter;
    }
    Advance(frame.idleSeconds);
    RunFrame(frame.out, frame.outBytes, nullptr, 0, frame.in, frame.inBytes);
    replied = replied || frame.inBytes > 0;
  }
  // The replies come back together, once the batch has been clocked.
  if (replied || status != kCableOk) Advance(kRoundTripSeconds);
  KeepPace();
  return status;
}

CableStatus SimulatedCable::Wait(uint32_t handle, double seconds) {
  if (!IsOpenHandle(handle)) return kCableInvalidHandle;
  Tick();
  Advance(std::max(seconds, 0.0));
  KeepPace();
  return kCableOk;
}

void SimulatedCable::RunFrame(const uint8_t* out, uint32_t outBytes, const uint8_t* data,
                              uint32_t dataBytes, uint8_t* in, uint32_t inBytes) {
  const double start = m_nowSeconds;
  const uint64_t frameBytes = uint64_t(outBytes) + dataBytes + inBytes;
  if (!FlashReachable()) {
    if (inBytes > 0) std::fill(in, in + inBytes, kFloatingByte);
    m_nowSeconds = start + double(frameBytes) * m_byteSeconds;
    return;
  }
  if (outBytes > 0 && inBytes == 0) CountWriteCommand(out[0]);
  // Time passes as the bytes are clocked: the chip sees each byte once its eight clocks are
  // over (a status byte shows the busy bit last), and chip select rises, starting a program
  // or erase cycle, only once the whole frame is on the wire. Byte times are counted from the
  // frame's start so that long frames gather no rounding.
  uint64_t clocked = 0;
  const auto clock = [&](uint8_t mosi) {
    m_nowSeconds = start + double(++clocked) * m_byteSeconds;
    return m_chip.Clock(mosi);
  };
  m_chip.Select();
  for (uint32_t i = 0; i < outBytes; ++i) clock(out[i]);
  for (uint32_t i = 0; i < dataBytes; ++i) clock(data[i]);
  for (uint32_t i = 0; i < inBytes; ++i) in[i] = clock(0x00);
  m_chip.Deselect();
}

void SimulatedCable::UseRealTime() {
  m_realTime = true;
  Tick();
}

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sleeps are only worth their overshoot once the model is this far ahead of the real clock.
constexpr double kLeastSleepSeconds = 0.002;

}  // namespace

void SimulatedCable::Tick() {
  if (m_realTime) m_nowSeconds = std::max(m_nowSeconds, SteadySeconds());
}

void SimulatedCable::KeepPace() {
  if (!m_realTime) return;
  const double ahead = m_nowSeconds - SteadySeconds();
  if (ahead >= kLeastSleepSeconds)
    std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
}

}  // namespace spi

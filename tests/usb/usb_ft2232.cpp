#include "usb/usb_ft2232.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace testing_support {
namespace {

using spi::mpsse::ChipType;
using std::chrono::milliseconds;

constexpr uint8_t kChannelA = 1;
constexpr uint8_t kChannelB = 2;
constexpr int kInterfaces = 2;
// Address 1 belongs to the root hub; USB addresses end at 127.
constexpr uint8_t kFirstAddress = 2;
constexpr uint8_t kLastAddress = 127;
constexpr uint8_t kManufacturerString = 1;
constexpr uint8_t kProductString = 2;
constexpr uint8_t kSerialString = 3;
constexpr uint8_t kEnglishUs[2] = {0x09, 0x04};
// A string descriptor's length byte allows 126 UTF-16 characters.
constexpr size_t kMaxStringCharacters = 126;
// What a channel's latency timer holds after power-up.
constexpr uint8_t kPowerUpLatency = 16;
constexpr size_t kViolationsKept = 100;
constexpr size_t kBulkInLogLimit = 100'000;

std::vector<UsbFt2232*>& AttachedDevices() {
  static std::vector<UsbFt2232*> bus;
  return bus;
}
uint64_t g_lastSession = 0;
uint8_t g_nextAddress = kFirstAddress;

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

bool IsH(const UsbFt2232::Identity& identity) { return identity.chip == ChipType::Ft2232H; }

// The channel a request names in wIndex's low byte; 0, what single-channel chips get, is taken
// as channel A.
int ChannelOf(uint16_t index) {
  const int channel = index & 0xFF;
  return channel == 0 ? kChannelA : channel;
}

// The interface an endpoint belongs to, or -1.
int InterfaceOf(uint8_t endpoint) {
  switch (endpoint) {
    case UsbFt2232::kEndpointInA:
    case UsbFt2232::kEndpointOutA:
      return 0;
    case 0x83:
    case 0x04:
      return 1;
    default:
      return -1;
  }
}

const char* ActionName(UsbAction action) {
  switch (action) {
    case UsbAction::Open:
      return "Open";
    case UsbAction::Close:
      return "Close";
    case UsbAction::DetachDriver:
      return "DetachDriver";
    case UsbAction::AttachDriver:
      return "AttachDriver";
    case UsbAction::Claim:
      return "Claim";
    case UsbAction::Release:
      return "Release";
    case UsbAction::SetConfiguration:
      return "SetConfiguration";
  }
  return "?";
}

}  // namespace

void PrintTo(const UsbControlRequest& request, std::ostream* out) {
  *out << "{type " << Hex(request.requestType) << ", request " << Hex(request.request) << ", value "
       << Hex(request.value) << ", index " << Hex(request.index) << ", length " << request.length
       << "}";
}

void PrintTo(const UsbEvent& event, std::ostream* out) {
  *out << ActionName(event.action);
  if (event.number >= 0) *out << "(" << event.number << ")";
}

UsbFt2232::UsbFt2232(spi::M25pFlash* flash, Identity identity)
    : m_flash(flash), m_identity(std::move(identity)) {
  m_eeprom.fill(0xFFFF);  // a blank 93C56
  PlugIn();
}

UsbFt2232::~UsbFt2232() {
  Unplug();
  usb_detail::ForgetDevice(this);
}

const std::vector<UsbFt2232*>& UsbFt2232::Bus() { return AttachedDevices(); }

void UsbFt2232::PlugIn() {
  if (m_attached) return;
  if (m_mpsse) m_earlier += m_mpsse->Now();
  m_mpsse = std::make_unique<spi::MpsseEmulator>(m_flash, m_identity.chip);
  // This class is the engine's USB side; the engine's own device list is not used.
  m_mpsse->Open(0);
  m_holder = {Holder::SerialDriver, Holder::SerialDriver};
  m_claimedBy = {nullptr, nullptr};
  m_autoDetached = {false, false};
  m_configuration = 1;
  m_bitMode = kBitModeReset;
  m_openHandles = 0;
  m_session = ++g_lastSession;
  m_address = g_nextAddress;
  g_nextAddress = g_nextAddress == kLastAddress ? kFirstAddress : uint8_t(g_nextAddress + 1);
  m_attached = true;
  AttachedDevices().push_back(this);
}

void UsbFt2232::Unplug() {
  if (!m_attached) return;
  m_attached = false;
  m_transfersLeft.reset();
  std::erase(AttachedDevices(), this);
  // The cable lets go of its pins with its power; the siren's pull-up raises chip select.
  if (m_flash != nullptr && m_flash->selected()) m_flash->Deselect();
}

void UsbFt2232::UnplugAtTransfer(uint64_t n) {
  if (n == 0) {
    Unplug();
    return;
  }
  m_transfersLeft = n;
}

void UsbFt2232::HoldChannelAElsewhere(bool hold) {
  if (hold) {
    m_holder[0] = Holder::OtherProgram;
  } else if (m_holder[0] == Holder::OtherProgram) {
    m_holder[0] = Holder::Free;
  }
}

std::chrono::nanoseconds UsbFt2232::Now() const { return m_earlier + m_mpsse->Now() + m_waited; }

std::vector<UsbControlRequest> UsbFt2232::vendorRequests() const {
  std::vector<UsbControlRequest> vendor;
  for (const UsbControlRequest& request : m_requests) {
    if ((request.requestType & 0x60) == LIBUSB_REQUEST_TYPE_VENDOR) vendor.push_back(request);
  }
  return vendor;
}

void UsbFt2232::ClearRecords() {
  m_requests.clear();
  m_events.clear();
  m_bulkInLog.clear();
  m_violations.clear();
}

bool UsbFt2232::driverBound(int interfaceNumber) const {
  return interfaceNumber >= 0 && interfaceNumber < kInterfaces &&
         m_holder[size_t(interfaceNumber)] == Holder::SerialDriver;
}

bool UsbFt2232::claimed(int interfaceNumber) const {
  return interfaceNumber >= 0 && interfaceNumber < kInterfaces &&
         m_holder[size_t(interfaceNumber)] == Holder::Host;
}

uint16_t UsbFt2232::maxPacketSize() const { return IsH(m_identity) ? 512 : 64; }

void UsbFt2232::Violation(std::string what) {
  if (m_violations.size() < kViolationsKept) m_violations.push_back(std::move(what));
}

libusb_device_descriptor UsbFt2232::DeviceDescriptor() const {
  libusb_device_descriptor descriptor{};
  descriptor.bLength = LIBUSB_DT_DEVICE_SIZE;
  descriptor.bDescriptorType = LIBUSB_DT_DEVICE;
  descriptor.bcdUSB = 0x0200;
  // The C's control endpoint takes 8-byte packets, the high-speed H's 64.
  descriptor.bMaxPacketSize0 = IsH(m_identity) ? 64 : 8;
  descriptor.idVendor = kVendorId;
  descriptor.idProduct = kProductId;
  // The chip revision, which is how a host tells the two chips apart.
  descriptor.bcdDevice = IsH(m_identity) ? 0x0700 : 0x0500;
  descriptor.iManufacturer = kManufacturerString;
  descriptor.iProduct = kProductString;
  descriptor.iSerialNumber = m_identity.serial.empty() ? 0 : kSerialString;
  descriptor.bNumConfigurations = 1;
  return descriptor;
}

bool UsbFt2232::TransferStarts() {
  if (m_transfersLeft && --*m_transfersLeft == 0) Unplug();
  return m_attached;
}

int UsbFt2232::Open(uint64_t session) {
  if (!Present(session)) return LIBUSB_ERROR_NO_DEVICE;
  if (m_denyAccess) return LIBUSB_ERROR_ACCESS;
  ++m_openHandles;
  m_events.push_back({UsbAction::Open});
  return LIBUSB_SUCCESS;
}

void UsbFt2232::Close(uint64_t session, const void* owner) {
  m_events.push_back({UsbAction::Close});
  if (session != m_session) return;
  // Closing the device file gives up its interfaces; no driver comes back by itself.
  for (size_t i = 0; i < kInterfaces; ++i) {
    if (m_holder[i] == Holder::Host && m_claimedBy[i] == owner) {
      m_holder[i] = Holder::Free;
      m_claimedBy[i] = nullptr;
    }
  }
  if (m_openHandles > 0) --m_openHandles;
}

int UsbFt2232::DriverActive(uint64_t session, int interfaceNumber) const {
  if (!Present(session)) return LIBUSB_ERROR_NO_DEVICE;
  if (interfaceNumber < 0 || interfaceNumber >= kInterfaces) return LIBUSB_ERROR_NOT_FOUND;
  return m_holder[size_t(interfaceNumber)] == Holder::SerialDriver ? 1 : 0;
}

int UsbFt2232::DetachDriver(uint64_t session, int interfaceNumber) {
  if (!Present(session)) return LIBUSB_ERROR_NO_DEVICE;
  if (interfaceNumber < 0 || interfaceNumber >= kInterfaces) return LIBUSB_ERROR_NOT_FOUND;
  Holder& holder = m_holder[size_t(interfaceNumber)];
  if (holder != Holder::SerialDriver) {
    // No kernel driver to disconnect (another program's usbfs claim does not count as one).
    errno = ENODATA;
    return LIBUSB_ERROR_NOT_FOUND;
  }
  holder = Holder::Free;
  m_events.push_back({UsbAction::DetachDriver, interfaceNumber});
  return LIBUSB_SUCCESS;
}

int UsbFt2232::Claim(uint64_t session, const void* owner, int interfaceNumber, bool autoDetach) {
  if (!Present(session)) return LIBUSB_ERROR_NO_DEVICE;
  if (interfaceNumber < 0 || interfaceNumber >= kInterfaces) return LIBUSB_ERROR_NOT_FOUND;
  const size_t i = size_t(interfaceNumber);
  switch (m_holder[i]) {
    case Holder::Host:
      return m_claimedBy[i] == owner ? LIBUSB_SUCCESS : LIBUSB_ERROR_BUSY;
    case Holder::OtherProgram:
      return LIBUSB_ERROR_BUSY;
    case Holder::SerialDriver:
      // The kernel refuses a claim while a driver is bound, unless libusb detaches it first.
      if (!autoDetach) return LIBUSB_ERROR_BUSY;
      m_events.push_back({UsbAction::DetachDriver, interfaceNumber});
      m_autoDetached[i] = true;
      break;
    case Holder::Free:
      break;
  }
  m_holder[i] = Holder::Host;
  m_claimedBy[i] = owner;
  m_events.push_back({UsbAction::Claim, interfaceNumber});
  return LIBUSB_SUCCESS;
}

int UsbFt2232::Release(uint64_t session, const void* owner, int interfaceNumber, bool autoDetach) {
  if (!Present(session)) return LIBUSB_ERROR_NO_DEVICE;
  if (interfaceNumber < 0 || interfaceNumber >= kInterfaces) return LIBUSB_ERROR_NOT_FOUND;
  const size_t i = size_t(interfaceNumber);
  if (m_holder[i] != Holder::Host || m_claimedBy[i] != owner) return LIBUSB_ERROR_NOT_FOUND;
  m_holder[i] = Holder::Free;
  m_claimedBy[i] = nullptr;
  m_events.push_back({UsbAction::Release, interfaceNumber});
  if (autoDetach && m_autoDetached[i]) {
    m_holder[i] = Holder::SerialDriver;
    m_events.push_back({UsbAction::AttachDriver, interfaceNumber});
  }
  m_autoDetached[i] = false;
  return LIBUSB_SUCCESS;
}

int UsbFt2232::Configuration(uint64_t session, int& configuration) const {
  if (!Present(session)) return LIBUSB_ERROR_NO_DEVICE;
  configuration = m_configuration;
  return LIBUSB_SUCCESS;
}

int UsbFt2232::SetConfiguration(uint64_t session, const void* owner, int configuration) {
  (void)owner;
  if (!Present(session)) return LIBUSB_ERROR_NO_DEVICE;
  if (std::find(m_holder.begin(), m_holder.end(), Holder::Host) != m_holder.end()) {
    return LIBUSB_ERROR_BUSY;
  }
  if (configuration != 0 && configuration != 1) return LIBUSB_ERROR_NOT_FOUND;
  m_configuration = configuration;
  m_events.push_back({UsbAction::SetConfiguration, configuration});
  return LIBUSB_SUCCESS;
}

int UsbFt2232::Control(uint64_t session, uint8_t requestType, uint8_t request, uint16_t value,
                       uint16_t index, unsigned char* data, uint16_t length) {
  if (!Present(session) || !TransferStarts()) return LIBUSB_ERROR_NO_DEVICE;
  if (length > 0 && data == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  m_requests.push_back({requestType, request, value, index, length});
  const uint8_t type = requestType & 0x60;
  if (type == LIBUSB_REQUEST_TYPE_VENDOR) {
    return VendorRequest(requestType, request, value, index, data, length);
  }
  if (type == LIBUSB_REQUEST_TYPE_STANDARD && (requestType & LIBUSB_ENDPOINT_IN) &&
      request == LIBUSB_REQUEST_GET_DESCRIPTOR && (value >> 8) == LIBUSB_DT_STRING) {
    return StringDescriptor(uint8_t(value & 0xFF), data, length);
  }
  // Nothing on this bus asks for more; the chip stalls what it does not know.
  return LIBUSB_ERROR_PIPE;
}

int UsbFt2232::StringDescriptor(uint8_t index, unsigned char* data, uint16_t length) const {
  std::vector<uint8_t> descriptor;
  if (index == 0) {
    // The languages the strings come in: US English only.
    descriptor = {4, LIBUSB_DT_STRING, kEnglishUs[0], kEnglishUs[1]};
  } else {
    std::string text;
    switch (index) {
      case kManufacturerString:
        text = "FTDI";
        break;
      case kProductString:
        text = IsH(m_identity) ? "Dual RS232-HS" : "Dual RS232";
        break;
      case kSerialString:
        if (m_identity.serial.empty()) return LIBUSB_ERROR_PIPE;
        text = m_identity.serial;
        break;
      default:
        return LIBUSB_ERROR_PIPE;
    }
    text.resize(std::min(text.size(), kMaxStringCharacters));
    descriptor = {uint8_t(2 + 2 * text.size()), LIBUSB_DT_STRING};
    for (const char c : text) descriptor.insert(descriptor.end(), {uint8_t(c), 0});
  }
  const size_t count = std::min<size_t>(length, descriptor.size());
  std::copy_n(descriptor.begin(), count, data);
  return int(count);
}

int UsbFt2232::VendorRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                             unsigned char* data, uint16_t length) {
  const bool in = (requestType & LIBUSB_ENDPOINT_IN) != 0;
  // A request in the wrong direction or with too short a buffer is stalled.
  const auto fits = [&](bool wantIn, uint16_t bytes) { return in == wantIn && length >= bytes; };
  const int channel = ChannelOf(index);
  const bool onA = channel == kChannelA;
  // The EEPROM requests address words, and the C's baud rate request carries divisor bits
  // where the channel would be; every other request names channel A or B.
  const bool perChannel = request != kBaudRate && request < kReadEeprom;
  if (perChannel && channel != kChannelA && channel != kChannelB) return LIBUSB_ERROR_PIPE;
  switch (request) {
    case kReset:
      if (!fits(false, 0) || value > 2) return LIBUSB_ERROR_PIPE;
      // The engine keeps no separate queues per direction: either purge empties both, and the
      // host purges both anyway.
      if (onA && value == 0) m_mpsse->Reset();
      if (onA && value != 0) m_mpsse->Purge();
      return LIBUSB_SUCCESS;
    case kModemControl:
    case kFlowControl:
    case kBaudRate:
    case kDataCharacteristics:
    case kEventChar:
    case kErrorChar:
      // Serial-port settings: nothing in MPSSE mode depends on them.
      return fits(false, 0) ? LIBUSB_SUCCESS : LIBUSB_ERROR_PIPE;
    case kPollModemStatus:
      if (!fits(true, 2)) return LIBUSB_ERROR_PIPE;
      data[0] = kModemStatus;
      data[1] = kLineStatus;
      return 2;
    case kSetLatencyTimer:
      // The timer counts 1 to 255 ms.
      if (!fits(false, 0) || (value & 0xFF) == 0) return LIBUSB_ERROR_PIPE;
      if (onA) m_mpsse->SetLatencyTimer(uint8_t(value & 0xFF));
      return LIBUSB_SUCCESS;
    case kGetLatencyTimer:
      if (!fits(true, 1)) return LIBUSB_ERROR_PIPE;
      data[0] = onA ? m_mpsse->latencyMilliseconds() : kPowerUpLatency;
      return 1;
    case kSetBitMode: {
      if (!fits(false, 0)) return LIBUSB_ERROR_PIPE;
      if (!onA) return LIBUSB_SUCCESS;
      const uint8_t mode = uint8_t(value >> 8);
      m_bitMode = mode;
      if (mode == kBitModeMpsse) {
        // The engine starts with every pin an input, whatever the mask.
        if ((value & 0xFF) != 0) Violation("MPSSE mode with pin mask " + Hex(value & 0xFF));
        m_mpsse->SetMpsseMode();
      } else if (mode == kBitModeReset) {
        m_mpsse->ResetBitMode();
      } else {
        Violation("bit mode " + Hex(mode) + " is not emulated");
      }
      return LIBUSB_SUCCESS;
    }
    case kReadPins: {
      if (!fits(true, 1)) return LIBUSB_ERROR_PIPE;
      // Inputs read high: pull-ups, and the flash's data line idles high.
      const spi::mpsse::PinByte pins = m_mpsse->lowPins();
      data[0] = onA ? uint8_t((pins.value & pins.direction) | ~pins.direction) : 0xFF;
      return 1;
    }
    case kReadEeprom:
      if (!fits(true, 2)) return LIBUSB_ERROR_PIPE;
      data[0] = index < m_eeprom.size() ? uint8_t(m_eeprom[index]) : 0xFF;
      data[1] = index < m_eeprom.size() ? uint8_t(m_eeprom[index] >> 8) : 0xFF;
      return 2;
    case kWriteEeprom:
      if (!fits(false, 0)) return LIBUSB_ERROR_PIPE;
      if (index < m_eeprom.size()) m_eeprom[index] = value;
      return LIBUSB_SUCCESS;
    case kEraseEeprom:
      if (!fits(false, 0)) return LIBUSB_ERROR_PIPE;
      m_eeprom.fill(0xFFFF);
      return LIBUSB_SUCCESS;
    default:
      return LIBUSB_ERROR_PIPE;
  }
}

int UsbFt2232::Bulk(uint64_t session, const void* owner, uint8_t endpoint, unsigned char* data,
                    int length, int& transferred, unsigned int timeoutMilliseconds,
                    bool asynchronous) {
  transferred = 0;
  if (!Present(session) || !TransferStarts()) return LIBUSB_ERROR_NO_DEVICE;
  if (length < 0 || (length > 0 && data == nullptr)) return LIBUSB_ERROR_INVALID_PARAM;
  const int interfaceNumber = InterfaceOf(endpoint);
  if (interfaceNumber < 0) {
    Violation("bulk transfer on endpoint " + Hex(endpoint));
    return LIBUSB_ERROR_IO;
  }
  const size_t i = size_t(interfaceNumber);
  if (m_holder[i] != Holder::Host || m_claimedBy[i] != owner) {
    if (m_holder[i] != Holder::Free) return LIBUSB_ERROR_BUSY;
    // The kernel claims a free interface for a process that forgot to, and logs a warning.
    Violation("bulk transfer on interface " + std::to_string(i) + " before claiming it");
    m_holder[i] = Holder::Host;
    m_claimedBy[i] = owner;
  }
  if (endpoint & LIBUSB_ENDPOINT_IN) {
    return BulkIn(interfaceNumber, data, length, transferred, timeoutMilliseconds);
  }
  return BulkOut(interfaceNumber, data, length, transferred, asynchronous);
}

int UsbFt2232::BulkOut(int interfaceNumber, const unsigned char* data, int length, int& transferred,
                       bool asynchronous) {
  // Channel B's serial output, or channel A as a serial port: the bytes leave on TXD, unheard.
  if (interfaceNumber == 1 || m_bitMode != kBitModeMpsse) {
    if (interfaceNumber == 0) {
      Violation(std::to_string(length) + " bytes sent to channel A in serial mode");
    }
    transferred = length;
    return LIBUSB_SUCCESS;
  }
  // One transfer is one write for the engine; how USB cut it into packets does not matter to
  // the chip, which reads a byte stream.
  const std::span<const uint8_t> bytes(data, size_t(length));
  const int written = !asynchronous ? m_mpsse->Write(bytes)
                      : m_mpsse->WriteWhileReading(bytes, {}, [] { return false; }) == 0
                          ? length
                          : LIBUSB_ERROR_IO;
  if (written < 0) return LIBUSB_ERROR_IO;
  transferred = written;
  return LIBUSB_SUCCESS;
}

int UsbFt2232::BulkIn(int interfaceNumber, unsigned char* data, int length, int& transferred,
                      unsigned int timeoutMilliseconds) {
  if (interfaceNumber == 0 && m_stallReads) {
    if (timeoutMilliseconds == 0) {
      Violation("bulk IN without a timeout on a chip that never answers: the host waits for ever");
    }
    m_waited += milliseconds(timeoutMilliseconds);
    return LIBUSB_ERROR_TIMEOUT;
  }
  const size_t packet = maxPacketSize();
  if (size_t(length) % packet != 0) {
    Violation("bulk IN of " + std::to_string(length) + " bytes: a full packet could overflow it");
  }
  const bool engine = interfaceNumber == 0 && m_bitMode == kBitModeMpsse;
  // Packets follow each other until one is short: the chip sends a full packet whenever it has
  // one, and a short one (the status bytes alone, if nothing else) when "send immediate" or the
  // latency timer releases what it holds. A short packet ends the transfer.
  size_t out = 0;
  while (size_t(length) - out >= 2) {
    const size_t room = std::min(packet, size_t(length) - out);
    unsigned char* const start = data + out;
    start[0] = kModemStatus;
    start[1] = kLineStatus;
    size_t filled = 2;
    if (engine) {
      // The engine releases at most 62 bytes a read: one full-speed packet's worth.
      while (filled < room) {
        const size_t ask = std::min(room - filled, spi::MpsseEmulator::kPacketData);
        const int got = m_mpsse->Read({start + filled, ask});
        if (got < 0) return LIBUSB_ERROR_IO;
        filled += size_t(got);
        if (size_t(got) < ask) break;
      }
    } else {
      // A serial port with nothing received sends its status once per latency period.
      m_waited +=
          milliseconds(interfaceNumber == 0 ? m_mpsse->latencyMilliseconds() : kPowerUpLatency);
    }
    out += filled;
    if (filled < packet) break;
  }
  if (interfaceNumber == 0 && m_bulkInLog.size() < kBulkInLogLimit) {
    m_bulkInLog.emplace_back(data, data + out);
  }
  transferred = int(out);
  return LIBUSB_SUCCESS;
}

}  // namespace testing_support

#include "spi/libftdi_transport.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <climits>

namespace spi {
namespace {

constexpr int kFtdiVendor = 0x0403;
constexpr int kFt2232Product = 0x6010;
// libftdi1 waits 5 s by default; a cable that stopped answering must fail sooner.
constexpr int kReadTimeoutMilliseconds = 500;
constexpr int kWriteTimeoutMilliseconds = 1000;
// Deeper than any USB topology allows (seven tiers).
constexpr int kMaxPorts = 8;
// A USB string descriptor holds at most 126 characters.
constexpr int kMaxStringBytes = 256;
constexpr int kNoDevice = -1;

// What ftdi_usb_open_dev returns when libusb_open failed, and when channel A could not be
// claimed (another program holds it).
constexpr int kFtdiOpenFailed = -4;
constexpr int kFtdiClaimFailed = -5;
// The release numbers (bcdDevice) by which libftdi1 tells the FT2232 chips apart.
constexpr uint16_t kFt2232cRelease = 0x0500;
constexpr uint16_t kFt2232hRelease = 0x0700;

bool TransferFailed(const libusb_transfer* transfer) {
  if (transfer == nullptr) return false;
  switch (transfer->status) {
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_TIMED_OUT:
    case LIBUSB_TRANSFER_STALL:
    case LIBUSB_TRANSFER_NO_DEVICE:
    case LIBUSB_TRANSFER_OVERFLOW:
      return true;
    default:
      return false;
  }
}

struct HandleClose {
  void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using Handle = std::unique_ptr<libusb_device_handle, HandleClose>;

// Opens a listed device for a question; the libusb error, or kTransportNoPermission.
int OpenToAsk(libusb_device* device, Handle& handle) {
  libusb_device_handle* raw = nullptr;
  const int result = libusb_open(device, &raw);
  if (result == LIBUSB_ERROR_ACCESS) return kTransportNoPermission;
  if (result < 0) return result;
  handle.reset(raw);
  return 0;
}

int StringOf(libusb_device_handle* handle, uint8_t index, std::string& text) {
  text.clear();
  if (index == 0) return 0;
  unsigned char bytes[kMaxStringBytes] = {};
  const int length = libusb_get_string_descriptor_ascii(handle, index, bytes, sizeof bytes);
  if (length < 0) return length;
  text.assign(reinterpret_cast<const char*>(bytes), size_t(length));
  return 0;
}

// Channel A is held by another program when it is neither bound to the kernel's serial driver
// (which a flow detaches) nor free to claim. Claiming it for a moment disturbs nobody.
CableHolder HolderOf(libusb_device_handle* handle) {
  constexpr int kChannelA = 0;
  if (libusb_kernel_driver_active(handle, kChannelA) == 1) return CableHolder::Free;
  const int claimed = libusb_claim_interface(handle, kChannelA);
  if (claimed == LIBUSB_ERROR_BUSY) return CableHolder::OtherProgram;
  if (claimed < 0) return CableHolder::Unknown;
  libusb_release_interface(handle, kChannelA);
  return CableHolder::Free;
}

}  // namespace

void LibFtdiTransport::ContextFree::operator()(ftdi_context* context) const { ftdi_free(context); }

void LibFtdiTransport::ListFree::operator()(ftdi_device_list* list) const { ftdi_list_free2(list); }

LibFtdiTransport::LibFtdiTransport() : m_context(ftdi_new()) {
  if (!m_context) return;
  // The channel must be chosen before a device is opened.
  if (ftdi_set_interface(m_context.get(), INTERFACE_A) < 0) {
    m_context.reset();
    return;
  }
  m_context->usb_read_timeout = kReadTimeoutMilliseconds;
  m_context->usb_write_timeout = kWriteTimeoutMilliseconds;
  // Detach the serial driver from channel A only and leave it detached after closing: a
  // re-attaching driver could disturb the pins the close leaves set.
  m_context->module_detach_mode = AUTO_DETACH_SIO_MODULE;
}

LibFtdiTransport::~LibFtdiTransport() { Close(); }

int LibFtdiTransport::ListDevices(std::vector<UsbPlace>& devices) {
  devices.clear();
  m_devices.clear();
  m_list.reset();
  if (!m_context) return kNoDevice;
  ftdi_device_list* list = nullptr;
  const int found = ftdi_usb_find_all(m_context.get(), &list, kFtdiVendor, kFt2232Product);
  m_list.reset(list);
  if (found < 0) return found;
  for (ftdi_device_list* entry = list; entry != nullptr; entry = entry->next) {
    UsbPlace place;
    place.bus = libusb_get_bus_number(entry->dev);
    uint8_t ports[kMaxPorts] = {};
    const int depth = libusb_get_port_numbers(entry->dev, ports, kMaxPorts);
    place.ports.assign(ports, ports + std::max(depth, 0));
    devices.push_back(place);
    m_devices.push_back(entry->dev);
  }
  return int(devices.size());
}

int LibFtdiTransport::ProductString(size_t index, std::string& product) {
  product.clear();
  if (index >= m_devices.size()) return kNoDevice;
  // Straight from libusb: libftdi1's string query would read the open device instead when one
  // is open.
  libusb_device_descriptor descriptor{};
  if (const int result = libusb_get_device_descriptor(m_devices[index], &descriptor); result < 0) {
    return result;
  }
  if (descriptor.iProduct == 0) return 0;
  Handle handle;
  if (const int result = OpenToAsk(m_devices[index], handle); result < 0) return result;
  return StringOf(handle.get(), descriptor.iProduct, product);
}

int LibFtdiTransport::Facts(size_t index, CableFacts& facts) {
  facts = {};
  if (index >= m_devices.size()) return kNoDevice;
  libusb_device_descriptor descriptor{};
  if (const int result = libusb_get_device_descriptor(m_devices[index], &descriptor); result < 0) {
    return result;
  }
  facts.chip = descriptor.bcdDevice == kFt2232cRelease   ? mpsse::ChipType::Ft2232C
               : descriptor.bcdDevice == kFt2232hRelease ? mpsse::ChipType::Ft2232H
                                                         : mpsse::ChipType::Other;
  Handle handle;
  if (const int result = OpenToAsk(m_devices[index], handle); result < 0) {
    facts.holder =
        result == kTransportNoPermission ? CableHolder::NoPermission : CableHolder::Unknown;
    return 0;
  }
  if (const int result = StringOf(handle.get(), descriptor.iSerialNumber, facts.serial);
      result < 0) {
    return result;
  }
  facts.holder = HolderOf(handle.get());
  return 0;
}

int LibFtdiTransport::Open(size_t index) {
  Close();
  if (!m_context || index >= m_devices.size()) return kNoDevice;
  const int result = ftdi_usb_open_dev(m_context.get(), m_devices[index]);
  m_open = result >= 0;
  if (result == kFtdiClaimFailed) return kTransportBusy;
  if (result == kFtdiOpenFailed) {
    // libftdi1 does not pass libusb's reason on; asking again tells a missing permission.
    Handle handle;
    if (OpenToAsk(m_devices[index], handle) == kTransportNoPermission) {
      return kTransportNoPermission;
    }
  }
  return result;
}

void LibFtdiTransport::Close() {
  if (!m_open) return;
  ftdi_usb_close(m_context.get());
  m_open = false;
}

mpsse::ChipType LibFtdiTransport::Chip() const {
  if (!m_open) return mpsse::ChipType::Other;
  switch (m_context->type) {
    case TYPE_2232C:
      return mpsse::ChipType::Ft2232C;
    case TYPE_2232H:
      return mpsse::ChipType::Ft2232H;
    default:
      return mpsse::ChipType::Other;
  }
}

int LibFtdiTransport::Reset() { return m_open ? ftdi_usb_reset(m_context.get()) : kNoDevice; }

int LibFtdiTransport::Purge() { return m_open ? ftdi_tcioflush(m_context.get()) : kNoDevice; }

int LibFtdiTransport::ResetBitMode() {
  return m_open ? ftdi_set_bitmode(m_context.get(), 0x00, BITMODE_RESET) : kNoDevice;
}

int LibFtdiTransport::SetMpsseMode() {
  return m_open ? ftdi_set_bitmode(m_context.get(), 0x00, BITMODE_MPSSE) : kNoDevice;
}

int LibFtdiTransport::SetLatencyTimer(uint8_t milliseconds) {
  return m_open ? ftdi_set_latency_timer(m_context.get(), milliseconds) : kNoDevice;
}

int LibFtdiTransport::Write(std::span<const uint8_t> bytes) {
  if (!m_open || bytes.size() > size_t(INT_MAX)) return kNoDevice;
  return ftdi_write_data(m_context.get(), bytes.data(), int(bytes.size()));
}

int LibFtdiTransport::Read(std::span<uint8_t> bytes) {
  if (!m_open) return kNoDevice;
  const int size = int(std::min<size_t>(bytes.size(), INT_MAX));
  return ftdi_read_data(m_context.get(), bytes.data(), size);
}

int LibFtdiTransport::WriteWhileReading(std::span<const uint8_t> bytes, std::span<uint8_t> reply,
                                        const std::function<bool()>& late) {
  if (!m_open || bytes.size() > size_t(INT_MAX) || reply.size() > size_t(INT_MAX)) {
    return kNoDevice;
  }
  if (reply.empty()) return FtdiTransport::WriteWhileReading(bytes, reply, late);
  ftdi_context* const context = m_context.get();
  // The read goes first, so the chip's buffer towards the host is emptied from the start.
  ftdi_transfer_control* const read =
      ftdi_read_data_submit(context, reply.data(), int(reply.size()));
  if (read == nullptr) return kNoDevice;
  // libftdi1 only reads from the buffer it is given, although its parameter is not const.
  ftdi_transfer_control* const write =
      ftdi_write_data_submit(context, const_cast<uint8_t*>(bytes.data()), int(bytes.size()));
  if (write == nullptr) {
    timeval now{0, 0};
    ftdi_transfer_data_cancel(read, &now);
    return kNoDevice;
  }
  // Both run until the reply is whole. libftdi1 submits a transfer again whatever became of
  // it, so a transfer that failed or timed out, or a chip that keeps sending nothing but
  // status bytes, is given up here instead.
  while (!read->completed || !write->completed) {
    timeval slice{0, 10'000};
    int* const completed = write->completed ? &read->completed : &write->completed;
    if (late() || TransferFailed(read->transfer) || TransferFailed(write->transfer) ||
        libusb_handle_events_timeout_completed(context->usb_ctx, &slice, completed) < 0) {
      // The read first: a chip that stopped answering would hold up every wait for the write.
      timeval now{0, 0};
      ftdi_transfer_data_cancel(read, &now);
      ftdi_transfer_data_cancel(write, &now);
      return kNoDevice;
    }
  }
  const int written = ftdi_transfer_data_done(write);
  const int received = ftdi_transfer_data_done(read);
  if (written < 0 || size_t(written) != bytes.size()) return written < 0 ? written : kNoDevice;
  return received;
}

}  // namespace spi

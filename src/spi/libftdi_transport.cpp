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

struct HandleClose {
  void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};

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
  libusb_device_handle* raw = nullptr;
  if (const int result = libusb_open(m_devices[index], &raw); result < 0) return result;
  const std::unique_ptr<libusb_device_handle, HandleClose> handle(raw);
  unsigned char text[kMaxStringBytes] = {};
  const int length =
      libusb_get_string_descriptor_ascii(handle.get(), descriptor.iProduct, text, sizeof text);
  if (length < 0) return length;
  product.assign(reinterpret_cast<const char*>(text), size_t(length));
  return 0;
}

int LibFtdiTransport::Open(size_t index) {
  Close();
  if (!m_context || index >= m_devices.size()) return kNoDevice;
  const int result = ftdi_usb_open_dev(m_context.get(), m_devices[index]);
  m_open = result >= 0;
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

}  // namespace spi

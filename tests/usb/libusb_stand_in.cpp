// The libusb-1.0 functions libftdi1 and spi::LibFtdiTransport call, defined in the test program
// over the emulated bus of UsbFt2232. The program exports its symbols (the GNU linker exports
// these ones anyway, as libftdi1.so on its link line refers to them), so the dynamic linker
// binds libftdi1's references to these definitions ahead of libusb-1.0's own, which is still
// loaded but never called. They must be compiled into the program itself: an archive member
// nothing in the program calls would be left out. Types come from the real header; the objects
// behind its opaque pointers are ours.

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include "usb/usb_ft2232.h"

using testing_support::UsbFt2232;

struct libusb_context {
  int unused = 0;
};

// One plug-in of an emulated device. Its descriptors are copied so that a reference outliving
// the plug-in (or the UsbFt2232) still answers them, as libusb's cached ones do.
struct libusb_device {
  int references = 1;
  UsbFt2232* chip = nullptr;  // null once the UsbFt2232 is gone
  uint64_t session = 0;
  libusb_device_descriptor descriptor{};
  uint16_t maxPacket = 64;
  uint8_t bus = 0;
  uint8_t address = 0;
  std::vector<uint8_t> ports;
};

struct libusb_device_handle {
  libusb_device* device = nullptr;
  bool autoDetach = false;
};

namespace {

// The configuration descriptor with everything it points to, in one allocation.
struct ConfigBlock {
  libusb_config_descriptor config;
  libusb_interface interfaces[2];
  libusb_interface_descriptor settings[2];
  libusb_endpoint_descriptor endpoints[4];
};

struct Pending {
  libusb_transfer* transfer = nullptr;
  bool cancelled = false;
};

struct State {
  int defaultContextUsers = 0;
  int contexts = 0;
  int handles = 0;
  int configDescriptors = 0;
  int transfers = 0;
  std::vector<libusb_device*> devices;  // every device object alive
  std::vector<libusb_device*> onBus;    // the bus's own reference to each present plug-in
  std::deque<Pending> pending;          // submitted, completed at the next event handling
  std::vector<libusb_transfer*> delivering;
};

State& Usb() {
  static State state;
  return state;
}

void Unref(libusb_device* device) {
  if (--device->references > 0) return;
  std::erase(Usb().devices, device);
  delete device;
}

// Drops the bus's references to plug-ins that are over.
void Sweep() {
  std::erase_if(Usb().onBus, [](libusb_device* device) {
    const bool over = device->chip == nullptr || !device->chip->Present(device->session);
    if (over) Unref(device);
    return over;
  });
}

// The device object of a chip's present plug-in: made when first listed, the same one at every
// later listing while the chip stays plugged in.
libusb_device* DeviceOf(UsbFt2232* chip) {
  State& usb = Usb();
  for (libusb_device* device : usb.onBus) {
    if (device->chip == chip && device->session == chip->session()) return device;
  }
  auto* device = new libusb_device;
  device->chip = chip;
  device->session = chip->session();
  device->descriptor = chip->DeviceDescriptor();
  device->maxPacket = chip->maxPacketSize();
  device->bus = chip->identity().bus;
  device->address = chip->address();
  device->ports = chip->identity().ports;
  usb.devices.push_back(device);
  usb.onBus.push_back(device);
  return device;
}

UsbFt2232* ChipOf(libusb_device_handle* handle) {
  return handle != nullptr && handle->device != nullptr ? handle->device->chip : nullptr;
}

uint64_t SessionOf(libusb_device_handle* handle) { return handle->device->session; }

libusb_transfer_status StatusOf(int result) {
  switch (result) {
    case LIBUSB_SUCCESS:
      return LIBUSB_TRANSFER_COMPLETED;
    case LIBUSB_ERROR_TIMEOUT:
      return LIBUSB_TRANSFER_TIMED_OUT;
    case LIBUSB_ERROR_NO_DEVICE:
      return LIBUSB_TRANSFER_NO_DEVICE;
    case LIBUSB_ERROR_PIPE:
      return LIBUSB_TRANSFER_STALL;
    default:
      return LIBUSB_TRANSFER_ERROR;
  }
}

void FillConfig(ConfigBlock& block, uint16_t maxPacket) {
  constexpr uint8_t kEndpoints[4] = {0x81, 0x02, 0x83, 0x04};
  for (size_t e = 0; e < 4; ++e) {
    libusb_endpoint_descriptor& endpoint = block.endpoints[e];
    endpoint.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    endpoint.bDescriptorType = LIBUSB_DT_ENDPOINT;
    endpoint.bEndpointAddress = kEndpoints[e];
    endpoint.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    endpoint.wMaxPacketSize = maxPacket;
  }
  for (uint8_t i = 0; i < 2; ++i) {
    libusb_interface_descriptor& setting = block.settings[i];
    setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
    setting.bDescriptorType = LIBUSB_DT_INTERFACE;
    setting.bInterfaceNumber = i;
    setting.bNumEndpoints = 2;
    setting.bInterfaceClass = 0xFF;  // vendor class: no class driver applies
    setting.bInterfaceSubClass = 0xFF;
    setting.bInterfaceProtocol = 0xFF;
    setting.iInterface = 2;  // the product string
    setting.endpoint = &block.endpoints[2 * i];
    block.interfaces[i].altsetting = &block.settings[i];
    block.interfaces[i].num_altsetting = 1;
  }
  libusb_config_descriptor& config = block.config;
  config.bLength = LIBUSB_DT_CONFIG_SIZE;
  config.bDescriptorType = LIBUSB_DT_CONFIG;
  config.wTotalLength =
      LIBUSB_DT_CONFIG_SIZE + 2 * (LIBUSB_DT_INTERFACE_SIZE + 2 * LIBUSB_DT_ENDPOINT_SIZE);
  config.bNumInterfaces = 2;
  config.bConfigurationValue = 1;
  config.bmAttributes = 0x80;  // bus-powered
  config.MaxPower = 50;        // 100 mA, in 2 mA units
  config.interface = block.interfaces;
}

}  // namespace

namespace testing_support {

UsbObjectCounts LiveUsbObjects() {
  const State& usb = Usb();
  int references = 0;
  for (const libusb_device* device : usb.devices) references += device->references;
  return {usb.contexts + usb.defaultContextUsers, references - int(usb.onBus.size()), usb.handles,
          usb.configDescriptors, usb.transfers};
}

void PrintTo(const UsbObjectCounts& counts, std::ostream* out) {
  *out << "{contexts " << counts.contexts << ", device references " << counts.deviceReferences
       << ", handles " << counts.handles << ", config descriptors " << counts.configDescriptors
       << ", transfers " << counts.transfers << "}";
}

namespace usb_detail {

void ForgetDevice(const UsbFt2232* chip) {
  for (libusb_device* device : Usb().devices) {
    if (device->chip == chip) device->chip = nullptr;
  }
  Sweep();
}

}  // namespace usb_detail
}  // namespace testing_support

// Contexts: one bus serves them all.

int libusb_init(libusb_context** context) {
  if (context == nullptr) {
    ++Usb().defaultContextUsers;
    return LIBUSB_SUCCESS;
  }
  *context = new libusb_context;
  ++Usb().contexts;
  return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context* context) {
  State& usb = Usb();
  if (context == nullptr) {
    if (usb.defaultContextUsers > 0) --usb.defaultContextUsers;
    return;
  }
  delete context;
  --usb.contexts;
}

// Devices.

ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list) {
  (void)context;
  Sweep();
  const std::vector<UsbFt2232*>& bus = UsbFt2232::Bus();
  auto** devices =
      static_cast<libusb_device**>(std::calloc(bus.size() + 1, sizeof(libusb_device*)));
  if (devices == nullptr) return LIBUSB_ERROR_NO_MEM;
  for (size_t i = 0; i < bus.size(); ++i) {
    devices[i] = DeviceOf(bus[i]);
    ++devices[i]->references;
  }
  *list = devices;
  return ssize_t(bus.size());
}

void libusb_free_device_list(libusb_device** list, int unref_devices) {
  if (list == nullptr) return;
  if (unref_devices) {
    for (libusb_device** device = list; *device != nullptr; ++device) Unref(*device);
  }
  std::free(list);
}

libusb_device* libusb_ref_device(libusb_device* dev) {
  ++dev->references;
  return dev;
}

void libusb_unref_device(libusb_device* dev) {
  if (dev != nullptr) Unref(dev);
}

int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
  *desc = dev->descriptor;
  return LIBUSB_SUCCESS;
}

int libusb_get_config_descriptor(libusb_device* dev, uint8_t config_index,
                                 libusb_config_descriptor** config) {
  if (config_index != 0) return LIBUSB_ERROR_NOT_FOUND;
  auto* block = new ConfigBlock{};
  FillConfig(*block, dev->maxPacket);
  ++Usb().configDescriptors;
  *config = &block->config;
  return LIBUSB_SUCCESS;
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) {
  if (config == nullptr) return;
  // The descriptor is the first member of its block.
  delete reinterpret_cast<ConfigBlock*>(config);
  --Usb().configDescriptors;
}

uint8_t libusb_get_bus_number(libusb_device* dev) { return dev->bus; }

uint8_t libusb_get_device_address(libusb_device* dev) { return dev->address; }

int libusb_get_port_numbers(libusb_device* dev, uint8_t* port_numbers, int port_numbers_len) {
  if (port_numbers_len <= 0 || size_t(port_numbers_len) < dev->ports.size()) {
    return LIBUSB_ERROR_OVERFLOW;
  }
  std::copy(dev->ports.begin(), dev->ports.end(), port_numbers);
  return int(dev->ports.size());
}

// Handles.

int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
  if (dev->chip == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  if (const int result = dev->chip->Open(dev->session); result < 0) return result;
  auto* handle = new libusb_device_handle;
  handle->device = libusb_ref_device(dev);
  ++Usb().handles;
  *dev_handle = handle;
  return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* dev_handle) {
  if (dev_handle == nullptr) return;
  if (UsbFt2232* chip = ChipOf(dev_handle)) chip->Close(SessionOf(dev_handle), dev_handle);
  Unref(dev_handle->device);
  delete dev_handle;
  --Usb().handles;
}

int libusb_get_configuration(libusb_device_handle* dev, int* config) {
  UsbFt2232* chip = ChipOf(dev);
  return chip ? chip->Configuration(SessionOf(dev), *config) : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) {
  UsbFt2232* chip = ChipOf(dev_handle);
  return chip ? chip->SetConfiguration(SessionOf(dev_handle), dev_handle, configuration)
              : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
  UsbFt2232* chip = ChipOf(dev_handle);
  return chip ? chip->Claim(SessionOf(dev_handle), dev_handle, interface_number,
                            dev_handle->autoDetach)
              : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
  UsbFt2232* chip = ChipOf(dev_handle);
  return chip ? chip->Release(SessionOf(dev_handle), dev_handle, interface_number,
                              dev_handle->autoDetach)
              : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_kernel_driver_active(libusb_device_handle* dev_handle, int interface_number) {
  UsbFt2232* chip = ChipOf(dev_handle);
  return chip ? chip->DriverActive(SessionOf(dev_handle), interface_number)
              : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int interface_number) {
  UsbFt2232* chip = ChipOf(dev_handle);
  return chip ? chip->DetachDriver(SessionOf(dev_handle), interface_number)
              : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle* dev_handle, int enable) {
  dev_handle->autoDetach = enable != 0;
  return LIBUSB_SUCCESS;
}

// Synchronous transfers. Control requests are answered at once; bulk transfers run on the
// device's virtual clock.

int libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type,
                            uint8_t bRequest, uint16_t wValue, uint16_t wIndex, unsigned char* data,
                            uint16_t wLength, unsigned int timeout) {
  (void)timeout;
  UsbFt2232* chip = ChipOf(dev_handle);
  return chip ? chip->Control(SessionOf(dev_handle), request_type, bRequest, wValue, wIndex, data,
                              wLength)
              : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                         unsigned char* data, int length, int* actual_length,
                         unsigned int timeout) {
  int transferred = 0;
  UsbFt2232* chip = ChipOf(dev_handle);
  const int result = chip ? chip->Bulk(SessionOf(dev_handle), dev_handle, endpoint, data, length,
                                       transferred, timeout)
                          : LIBUSB_ERROR_NO_DEVICE;
  if (actual_length != nullptr) *actual_length = transferred;
  return result;
}

// As libusb does it: the language list first, then the string in the first language, each
// UTF-16 character outside ASCII turned into '?'; the result is NUL-terminated and cut to fit.
int libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, uint8_t desc_index,
                                       unsigned char* data, int length) {
  if (desc_index == 0 || length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  constexpr uint8_t kIn = LIBUSB_ENDPOINT_IN;
  constexpr uint16_t kString = LIBUSB_DT_STRING << 8;
  unsigned char buffer[255] = {};
  int result = libusb_control_transfer(dev_handle, kIn, LIBUSB_REQUEST_GET_DESCRIPTOR, kString, 0,
                                       buffer, sizeof buffer, 1000);
  if (result < 0) return result;
  if (result < 4) return LIBUSB_ERROR_IO;
  const uint16_t language = uint16_t(buffer[2] | (buffer[3] << 8));
  result = libusb_control_transfer(dev_handle, kIn, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                   uint16_t(kString | desc_index), language, buffer, sizeof buffer,
                                   1000);
  if (result < 0) return result;
  if (result < 2 || buffer[1] != LIBUSB_DT_STRING || buffer[0] > result) return LIBUSB_ERROR_IO;
  int count = 0;
  for (int at = 2; at + 1 < buffer[0] && count < length - 1; at += 2) {
    data[count++] = buffer[at + 1] != 0 || buffer[at] > 0x7F ? '?' : buffer[at];
  }
  data[count] = 0;
  return count;
}

// Asynchronous transfers: queued when submitted and carried out, callback included, at the next
// event handling; bulk transfers only (libftdi1 submits nothing else).

libusb_transfer* libusb_alloc_transfer(int iso_packets) {
  if (iso_packets < 0) return nullptr;
  const size_t size =
      sizeof(libusb_transfer) + size_t(iso_packets) * sizeof(libusb_iso_packet_descriptor);
  auto* transfer = static_cast<libusb_transfer*>(std::calloc(1, size));
  if (transfer == nullptr) return nullptr;
  transfer->num_iso_packets = iso_packets;
  ++Usb().transfers;
  return transfer;
}

void libusb_free_transfer(libusb_transfer* transfer) {
  if (transfer == nullptr) return;
  State& usb = Usb();
  std::erase_if(usb.pending, [transfer](const Pending& p) { return p.transfer == transfer; });
  std::replace(usb.delivering.begin(), usb.delivering.end(), transfer,
               static_cast<libusb_transfer*>(nullptr));
  if (transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) std::free(transfer->buffer);
  std::free(transfer);
  --usb.transfers;
}

int libusb_submit_transfer(libusb_transfer* transfer) {
  if (transfer == nullptr || transfer->dev_handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  if (transfer->type != LIBUSB_TRANSFER_TYPE_BULK) return LIBUSB_ERROR_NOT_SUPPORTED;
  UsbFt2232* chip = ChipOf(transfer->dev_handle);
  if (chip == nullptr || !chip->Present(SessionOf(transfer->dev_handle))) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  State& usb = Usb();
  const auto queued = [transfer](const Pending& p) { return p.transfer == transfer; };
  if (std::any_of(usb.pending.begin(), usb.pending.end(), queued)) return LIBUSB_ERROR_BUSY;
  usb.pending.push_back({transfer, false});
  return LIBUSB_SUCCESS;
}

int libusb_cancel_transfer(libusb_transfer* transfer) {
  for (Pending& p : Usb().pending) {
    if (p.transfer != transfer || p.cancelled) continue;
    p.cancelled = true;
    return LIBUSB_SUCCESS;
  }
  return LIBUSB_ERROR_NOT_FOUND;
}

int libusb_handle_events_timeout_completed(libusb_context* ctx, timeval* tv, int* completed) {
  (void)ctx;
  (void)tv;
  State& usb = Usb();
  if (completed != nullptr && *completed) return LIBUSB_SUCCESS;
  // What callbacks submit now waits for the next call, as a resubmitted transfer would.
  std::deque<Pending> batch;
  batch.swap(usb.pending);
  for (const Pending& p : batch) usb.delivering.push_back(p.transfer);
  const auto alive = [&usb](libusb_transfer* transfer) {
    return std::find(usb.delivering.begin(), usb.delivering.end(), transfer) !=
           usb.delivering.end();
  };
  for (const Pending& p : batch) {
    libusb_transfer* const transfer = p.transfer;
    if (!alive(transfer)) continue;  // freed by an earlier callback of this batch
    int transferred = 0;
    int result = LIBUSB_ERROR_INTERRUPTED;
    if (!p.cancelled) {
      UsbFt2232* chip = ChipOf(transfer->dev_handle);
      result = chip ? chip->Bulk(SessionOf(transfer->dev_handle), transfer->dev_handle,
                                 transfer->endpoint, transfer->buffer, transfer->length,
                                 transferred, transfer->timeout, /*asynchronous=*/true)
                    : LIBUSB_ERROR_NO_DEVICE;
    }
    transfer->status = p.cancelled ? LIBUSB_TRANSFER_CANCELLED : StatusOf(result);
    transfer->actual_length = transferred;
    const bool freeAfter = (transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
    if (transfer->callback != nullptr) transfer->callback(transfer);
    if (freeAfter && alive(transfer)) libusb_free_transfer(transfer);
    std::erase(usb.delivering, transfer);
  }
  usb.delivering.clear();
  return LIBUSB_SUCCESS;
}

int libusb_handle_events_timeout(libusb_context* ctx, timeval* tv) {
  return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

#pragma once

#include <memory>
#include <vector>

#include "spi/ftdi_transport.h"

struct ftdi_context;
struct ftdi_device_list;
struct libusb_device;

namespace spi {

// The real USB device through libftdi1, channel A. A thin layer: each call is one libftdi1 (or
// libusb) call whose result is passed on; the choices are made by FtdiCable.
class LibFtdiTransport final : public FtdiTransport {
 public:
  LibFtdiTransport();
  ~LibFtdiTransport() override;
  LibFtdiTransport(const LibFtdiTransport&) = delete;
  LibFtdiTransport& operator=(const LibFtdiTransport&) = delete;

  int ListDevices(std::vector<UsbPlace>& devices) override;
  int ProductString(size_t index, std::string& product) override;
  int Facts(size_t index, CableFacts& facts) override;
  int Open(size_t index) override;
  void Close() override;
  mpsse::ChipType Chip() const override;
  int Reset() override;
  int Purge() override;
  int ResetBitMode() override;
  int SetMpsseMode() override;
  int SetLatencyTimer(uint8_t milliseconds) override;
  int Write(std::span<const uint8_t> bytes) override;
  int Read(std::span<uint8_t> bytes) override;
  // Both directions submitted at once through libftdi1's asynchronous transfers.
  int WriteWhileReading(std::span<const uint8_t> bytes, std::span<uint8_t> reply,
                        const std::function<bool()>& late) override;

 private:
  struct ContextFree {
    void operator()(ftdi_context* context) const;
  };
  struct ListFree {
    void operator()(ftdi_device_list* list) const;
  };

  // Declared before the list: libusb must outlive the devices listed through it.
  std::unique_ptr<ftdi_context, ContextFree> m_context;
  std::unique_ptr<ftdi_device_list, ListFree> m_list;
  std::vector<libusb_device*> m_devices;  // the entries of m_list
  bool m_open = false;
};

}  // namespace spi

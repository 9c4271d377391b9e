#include "spi/cable_library.h"

#include <chrono>
#include <thread>

namespace spi {

CableStatus CableLibrary::Exchange(uint32_t handle, std::span<const SpiFrame> frames) {
  for (const SpiFrame& frame : frames) {
    if (frame.idleSeconds > 0) {
      if (const CableStatus status = Wait(handle, frame.idleSeconds); status != kCableOk) {
        return status;
      }
    }
    CableStatus status = kCableOk;
    if (frame.inBytes == 0) {
      // The call names one byte of scratch data that it does not send.
      const uint8_t scratch = 0;
      status = TransferOut(handle, kSpiMode0, true, false, 8 * frame.outBytes, frame.out,
                           frame.outBytes, false, 8, &scratch, 1, kNoWriteWait, kNoTransferPins);
    } else {
      uint32_t returned = 0;
      status =
          TransferIn(handle, kSpiMode0, true, false, 8 * frame.outBytes, frame.out, frame.outBytes,
                     true, true, 8 * frame.inBytes, frame.in, returned, kNoTransferPins);
      // A reply shorter than asked for leaves bytes the chip never sent.
      if (status == kCableOk && returned != frame.inBytes) status = kCableIoError;
    }
    if (status != kCableOk) return status;
  }
  return kCableOk;
}

CableStatus CableLibrary::Wait(uint32_t, double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return kCableOk;
}

}  // namespace spi

/*
 * Sits between a caller and a real cable object and can falsify the bytes read. Calls go straight
 * to the wrapped cable; TransferIn and Exchange then pass their received bytes through Apply,
 * which rewrites them in place before the caller sees them. The status returned is the wrapped
 * cable's own, so altered data still arrives with its original result.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "spi/cable_library.h"

namespace testing_support {

// A cable whose data line towards the host can be made to lie: every byte a read brings back
// passes through `tamper` (given the command's opcode) once it is set. Everything else is the
// wrapped cable's.
class TamperedReplies final : public spi::CableLibrary {
 public:
  using Tamper = std::function<uint8_t(uint8_t opcode, uint8_t byte)>;
  // Keeps a reference, so the wrapped cable must outlive this object.
  explicit TamperedReplies(spi::CableLibrary& cable) : m_cable(cable) {}
  // Takes effect from the next read. Setting an empty function turns the changes off again.
  void Set(Tamper tamper) { m_tamper = std::move(tamper); }

  spi::CableStatus CountDevices(uint32_t& count) override { return m_cable.CountDevices(count); }
  spi::CableStatus DescribeDevice(uint32_t index, char* name, uint32_t size,
                                  uint32_t& location) override {
    return m_cable.DescribeDevice(index, name, size, location);
  }
  spi::CableStatus OpenDevice(const char* name, uint32_t location, uint32_t& handle) override {
    return m_cable.OpenDevice(name, location, handle);
  }
  spi::CableStatus CloseDevice(uint32_t handle) override { return m_cable.CloseDevice(handle); }
  spi::CableStatus StartSpi(uint32_t handle, uint32_t divisor) override {
    return m_cable.StartSpi(handle, divisor);
  }
  spi::CableStatus QueryClockFrequency(uint32_t divisor, uint32_t& hertz) override {
    return m_cable.QueryClockFrequency(divisor, hertz);
  }
  spi::CableStatus SetPinLevels(uint32_t handle, const spi::ChipSelectIdle& idle,
                                const spi::UpperPinSetup& upper) override {
    return m_cable.SetPinLevels(handle, idle, upper);
  }
  // Pin levels are passed on unaltered: the tamper function applies to transferred data alone.
  spi::CableStatus ReadUpperPins(uint32_t handle, spi::UpperPinLevels& levels) override {
    return m_cable.ReadUpperPins(handle, levels);
  }
  spi::CableStatus TransferOut(uint32_t handle, const spi::StartCondition& start, bool msbFirst,
                               bool risingEdge, uint32_t controlBits, const uint8_t* control,
                               uint32_t controlBytes, bool sendData, uint32_t dataBits,
                               const uint8_t* data, uint32_t dataBytes, const spi::WriteWait& wait,
                               const spi::TransferPins& pins) override {
    return m_cable.TransferOut(handle, start, msbFirst, risingEdge, controlBits, control,
                               controlBytes, sendData, dataBits, data, dataBytes, wait, pins);
  }
  spi::CableStatus TransferIn(uint32_t handle, const spi::StartCondition& start, bool msbFirst,
                              bool risingEdge, uint32_t controlBits, const uint8_t* control,
                              uint32_t controlBytes, bool dataMsbFirst, bool dataRising,
                              uint32_t dataBits, uint8_t* buffer, uint32_t& returned,
                              const spi::TransferPins& pins) override {
    const spi::CableStatus status =
        m_cable.TransferIn(handle, start, msbFirst, risingEdge, controlBits, control, controlBytes,
                           dataMsbFirst, dataRising, dataBits, buffer, returned, pins);
    // Runs after the transfer because returned then tells how many bytes to alter. The first
    // control byte serves as the opcode; with no control bytes there is none to pass, and the data
    // stays as read.
    if (controlBytes > 0) Apply(control[0], {buffer, returned});
    return status;
  }
  spi::CableStatus Exchange(uint32_t handle, std::span<const spi::SpiFrame> frames) override {
    const spi::CableStatus status = m_cable.Exchange(handle, frames);
    // Each frame's bytes are altered under its own opcode, so a batch can have one command's reply
    // changed and the others left alone. A frame that sends nothing is skipped, and one that reads
    // nothing gives Apply an empty span.
    for (const spi::SpiFrame& frame : frames) {
      if (frame.outBytes > 0) Apply(frame.out[0], {frame.in, frame.inBytes});
    }
    return status;
  }
  spi::CableStatus Wait(uint32_t handle, double seconds) override {
    return m_cable.Wait(handle, seconds);
  }

 private:
  void Apply(uint8_t opcode, std::span<uint8_t> bytes) {
    if (!m_tamper) return;
    // The function is called once per byte, in order, and is not told the position. One that must
    // hit, say, only the third byte has to count its own calls, across transfers too.
    for (uint8_t& byte : bytes) byte = m_tamper(opcode, byte);
  }

  spi::CableLibrary& m_cable;
  Tamper m_tamper;
};

}  // namespace testing_support

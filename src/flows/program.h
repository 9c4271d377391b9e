#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "flows/context.h"
#include "image/siren_image_preparation.h"

namespace flows {

// The Program press: prepare the voice messages, build the siren image, erase the sectors it
// touches, write it page by page and, with Verify on, read it back.
struct ProgramRequest {
  image::PreparationInputs inputs;
  // The slot labels the preparation fills from the read-back files (the window shows them).
  image::SlotLabels* labels = nullptr;
  // Each message's loudness as the siren will hold it, and what the sound choices did to it,
  // measured as the preparation goes (the window shows them).
  image::SlotSounds* sounds = nullptr;
  // The bench's Program Without Setup: the link was opened beforehand and stays open.
  bool linkOpen = false;
  // Told of the image once it is built, before it is written (a record of what went where).
  std::function<void(const std::vector<uint8_t>&)> imageBuilt;
  // Write only what must change (see FlashJob::onlyChanges).
  bool onlyChanges = false;
};
Outcome Program(const Context& context, const ProgramRequest& request);

// In firmware mode the image carries the firmware file: Program checks it whole before the
// siren is touched (see RefusalOfDamagedFirmware), and so does a front end that prepares one
// image for several sirens.
std::optional<Outcome> RefusalOfDamagedImageFirmware(ui::Prompter& prompter,
                                                     const image::PreparationInputs& inputs);

// An image prepared before, for one siren of several that get one preparation: opens and
// identifies the link, refuses an image larger than this siren's chip, erases, writes and
// (with verify) reads back, and closes the link.
struct ImageRequest {
  const std::vector<uint8_t>& image;
  bool verify = true;
  bool onlyChanges = false;
};
Outcome ProgramImage(const Context& context, const ImageRequest& request);

}  // namespace flows

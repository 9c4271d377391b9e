#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/message_preview.h"

// What the window shows of a slot's message as the siren will hold it (resampled, treated as
// the sound choices ask, rounded to 12 bits): its sound and its length; and its length as its
// recording's header gives it, before any trimming, which tells what Trim Silence saves.
struct MessageMeasure {
  image::MessageSound sound;
  uint64_t samples = 0;
  uint64_t untrimmedSamples = 0;

  bool operator==(const MessageMeasure&) const = default;
};

// Prepares one slot's message alone, as image::PrepareMessagePreview does.
using MessagePreparer = std::function<std::optional<image::MessagePreview>(
    image::PreparationInputs inputs, int slot, ui::Prompter& prompter)>;

// The measures of the slots' recordings, each prepared once: a recording is known by its path,
// its size and its modification time, and is measured again when one of them or the sound
// choices differ. A recording that cannot be prepared is remembered as such and has no measure;
// preparing for a measure shows no box (what is wrong is told when the siren is programmed).
class MessageMeasures {
 public:
  explicit MessageMeasures(MessagePreparer preparer) : m_preparer(std::move(preparer)) {}

  // Whether the slot's recording, as it lies on disk now, must be prepared to be measured for
  // these inputs: it is there and has not been prepared with these choices.
  bool NeedsPreparing(const image::PreparationInputs& inputs, int slot) const;
  // Prepares the slot's message when it needs to be; its measure then. Nothing for an empty
  // slot and for a recording that is not there or cannot be prepared.
  std::optional<MessageMeasure> Measure(const image::PreparationInputs& inputs, int slot);
  // The measure known already; nothing is prepared.
  std::optional<MessageMeasure> Known(const image::PreparationInputs& inputs, int slot) const;
  // The slot's message for Preview, prepared with the user's own prompter (what is wrong with
  // the recording is told); its measure is remembered.
  std::optional<image::MessagePreview> Preview(const image::PreparationInputs& inputs, int slot,
                                               ui::Prompter& prompter);
  // What a Program run found of the slot's message: its sound and its length in the image.
  void Remember(const image::PreparationInputs& inputs, int slot, const image::MessageSound& sound,
                uint64_t samples);

 private:
  struct Key {
    int slot = 0;
    std::string path;  // resolved against the program's folder
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    image::SoundChoices choices;

    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    std::optional<MessageMeasure> measure;
  };

  // Nothing for an empty slot and for a path that names no regular file.
  static std::optional<Key> KeyOf(const image::PreparationInputs& inputs, int slot);
  const Entry* Find(const Key& key) const;
  void Store(Key key, std::optional<MessageMeasure> measure);

  MessagePreparer m_preparer;
  std::vector<Entry> m_entries;
};

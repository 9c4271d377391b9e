/*
 * Remembers what preparing a recording found, so that asking again costs a file lookup instead of
 * a conversion. Each query first turns the inputs and slot into a key through KeyOf, then searches
 * m_entries with it. Measure prepares on a miss, Known and NeedsPreparing only look, and Preview
 * prepares on every call and passes its result to Remember. New results go in through Store, which
 * keeps one entry per key.
 */
#include "app/message_measures.h"

#include <sys/stat.h>

#include <algorithm>

#include "audio/temp_files.h"
#include "image/siren_capacity.h"
#include "spi/flash_chips.h"

namespace {

// The message's length from its recording's header, as the Flash Use bar counts it.
uint64_t UntrimmedSamples(const image::PreparationInputs& inputs, int slot) {
  // The other slots stay empty, so the sample count returned is this slot's alone.
  std::array<std::string, image::kSlotCount> alone;
  alone[slot] = inputs.setup.m_strWavPath[slot];
  return image::MeasureCapacity(alone, inputs.m_strAppDir, spi::kLargestFlashBytes - 1).samples;
}

}  // namespace

std::optional<MessageMeasures::Key> MessageMeasures::KeyOf(const image::PreparationInputs& inputs,
                                                           int slot) {
  const std::string& path = inputs.setup.m_strWavPath[slot];
  if (path.empty()) return std::nullopt;
  // The two zeros stand in for size and modifiedNs until stat has filled info.
  Key key{slot, audio::ResolveAgainst(inputs.m_strAppDir, path), 0, 0, inputs.sound};
  struct stat info {};
  if (::stat(key.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  key.size = uint64_t(info.st_size);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  key.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return key;
}

// The pointer leads into m_entries and holds only until Store next appends.
const MessageMeasures::Entry* MessageMeasures::Find(const Key& key) const {
  const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& entry) { return entry.key == key; });
  return found == m_entries.end() ? nullptr : &*found;
}

void MessageMeasures::Store(Key key, std::optional<MessageMeasure> measure) {
  if (const Entry* known = Find(key)) {
    // Find gives a const pointer; its distance from the start of the vector is the index to write
    // through.
    m_entries[size_t(known - m_entries.data())].measure = std::move(measure);
  } else {
    m_entries.push_back({std::move(key), std::move(measure)});
  }
}

bool MessageMeasures::NeedsPreparing(const image::PreparationInputs& inputs, int slot) const {
  const auto key = KeyOf(inputs, slot);
  return key && Find(*key) == nullptr;
}

std::optional<MessageMeasure> MessageMeasures::Measure(const image::PreparationInputs& inputs,
                                                       int slot) {
  auto key = KeyOf(inputs, slot);
  if (!key) return std::nullopt;
  if (const Entry* known = Find(*key)) return known->measure;
  ui::SilentPrompter silent;
  std::optional<MessageMeasure> measure;
  if (const auto preview = m_preparer(inputs, slot, silent)) {
    measure =
        MessageMeasure{preview->sound, preview->samples.size(), UntrimmedSamples(inputs, slot)};
  }
  // A failure is stored too, as an entry without a measure, so the next call returns above and
  // does not prepare again. The key dates from before the preparing: a file changed meanwhile gets
  // a new key next time.
  Store(std::move(*key), measure);
  return measure;
}

// Never measured and failed to prepare both come back as nothing; NeedsPreparing tells them apart.
std::optional<MessageMeasure> MessageMeasures::Known(const image::PreparationInputs& inputs,
                                                     int slot) const {
  const auto key = KeyOf(inputs, slot);
  const Entry* known = key ? Find(*key) : nullptr;
  return known != nullptr ? known->measure : std::nullopt;
}

std::optional<image::MessagePreview> MessageMeasures::Preview(
    const image::PreparationInputs& inputs, int slot, ui::Prompter& prompter) {
  auto preview = m_preparer(inputs, slot, prompter);
  if (preview) Remember(inputs, slot, preview->sound, preview->samples.size());
  return preview;
}

void MessageMeasures::Remember(const image::PreparationInputs& inputs, int slot,
                               const image::MessageSound& sound, uint64_t samples) {
  if (auto key = KeyOf(inputs, slot)) {
    Store(std::move(*key), MessageMeasure{sound, samples, UntrimmedSamples(inputs, slot)});
  }
}

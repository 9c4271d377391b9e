#include "flows/siren_writer.h"

#include <algorithm>
#include <cstdio>

#include "base/input_file.h"
#include "base/system_calls.h"
#include "base/text_format.h"
#include "flows/flash_job.h"
#include "image/siren_image_validation.h"
#include "spi/flash_chips.h"
#include "spi/m25p_protocol.h"
#include "ui/file_dialogs.h"

namespace flows {
namespace {

using spi::m25p::kSectorSize;

// What the Writer erases and programs from address 0: sectors, and bytes in pages.
struct WriterRange {
  uint32_t sectors;
  uint32_t bytes;
};

// A chip below 2 MiB gets exactly its own sectors, nothing that would wrap round onto its
// start; a 2 MiB chip its 2 MiB and one sector more, as siren images have always been written;
// a larger chip the whole file, its sectors counted as Program counts an image's.
WriterRange WriterRangeFor(uint64_t chipSize, uint64_t fileLength) {
  if (chipSize < kWriterBytes) return {uint32_t(chipSize / kSectorSize), uint32_t(chipSize)};
  if (chipSize == kWriterBytes) return {kWriterBytes / kSectorSize + 1, kWriterBytes};
  const uint32_t sectors =
      std::min(uint32_t(fileLength >> 16) + 1, uint32_t(chipSize / kSectorSize));
  return {sectors, uint32_t(fileLength)};
}

// The file the user chooses, read: up to the largest chip's size is kept, as which part is
// written depends on the chip. Nothing, the user told (and problem set when a file was chosen),
// when none was chosen or it cannot be read whole (a folder, a pipe or a device is no image
// file).
std::optional<ImageFile> ChooseImageFile(const Context& context, std::string& hmgFolder,
                                         std::string& chosen, Problem& problem) {
  const auto path =
      context.prompter.ChooseFile(ui::HmgDialog(ui::FileDialog::Kind::Open, hmgFolder));
  if (!path) {
    context.prompter.ShowMessage(ui::CautionBox("Load cancelled by user."));
    return std::nullopt;
  }
  hmgFolder = ui::FolderOf(*path);
  if (path->empty()) {
    context.prompter.ShowMessage(ui::CautionBox("No file selected!"));
    return std::nullopt;
  }
  chosen = *path;
  std::string reason;
  base::UniqueFile file = base::OpenRegularFile(*path, reason);
  ImageFile image;
  image.length = file ? base::FileSize(file.get()) : 0;
  image.contents.resize(size_t(std::min<uint64_t>(image.length, spi::kLargestFlashBytes)));
  if (!file || std::fread(image.contents.data(), 1, image.contents.size(), file.get()) !=
                   image.contents.size()) {
    problem = {"Error trying to open data.", std::nullopt, *path};
    context.prompter.ShowMessage({problem.message});
    return std::nullopt;
  }
  return image;
}

Outcome WriteImageFile(const Context& context, const WriterRequest& request, const ImageFile& file,
                       const std::string& path, bool askAboutFile) {
  // An empty file would only wipe the siren.
  if (file.length == 0) {
    const std::string message = "Image file is empty.\nSiren has NOT been written.";
    context.prompter.ShowMessage({message});
    return Ended(Ending::Refused, {message, std::nullopt, path});
  }
  if (askAboutFile) {
    if (auto refused = RefusalOfNonImage(context.prompter, file, path)) return *refused;
  }
  spi::FlashLink& link = context.link;
  spi::FlashLink::Session session(link, spi::FlashLink::Purpose::Write);
  if (!session.open()) return Unreachable(context, session);
  const uint64_t chipSize = uint64_t(link.flashLastAddress()) + 1;
  if (file.length > chipSize) {
    const std::string message =
        "Image file is larger than the flash chip.\nSiren has NOT been written.";
    context.prompter.ShowMessage({message});
    return CloseSession(context, session, Ended(Ending::Refused, {message, std::nullopt, path}));
  }
  link.ClearAbort();
  const WriterRange range = WriterRangeFor(chipSize, file.length);
  // Bytes the file does not reach stay erased, never undefined.
  std::vector<uint8_t> buffer(std::max<size_t>(range.bytes, file.contents.size()), 0xFF);
  std::copy(file.contents.begin(), file.contents.end(), buffer.begin());

  auto progress = context.progress.Create(kProgressTitle, false);
  progress->MakeModal("Progress", false);
  FlashJob job{buffer.data(), range.bytes, range.sectors, request.m_bVerify};
  job.onlyChanges = request.onlyChanges;
  const FlashJobResult written = WriteFlash(link, *progress, job);

  buffer.clear();
  progress.reset();
  const int signature = link.signature();
  const spi::LinkResult closed = session.Close();
  context.view.statusTexts().m_strFlashStatus.clear();
  context.view.UpdateData(false);

  Outcome outcome = EndOfWrite(context.prompter, written,
                               "The connection to the siren failed while writing.\nSiren has NOT "
                               "been written completely.");
  outcome.signature = signature;
  return AfterClose(outcome, bool(closed), closed.message);
}

}  // namespace

std::optional<Outcome> RefusalOfNonImage(ui::Prompter& prompter, const ImageFile& file,
                                         const std::string& path) {
  if (file.length == 0) return std::nullopt;
  const auto why = image::WhyNotAnImageToWrite(file.contents);
  if (!why) return std::nullopt;
  ui::MessageBox question{
      base::Format("%s is not a siren image: %s.\nWrite it to the siren anyway?",
                   base::ShownPath(path).c_str(), why->c_str()),
      ui::kWarningCaption, ui::Icon::Exclamation, ui::Buttons::YesNo};
  question.question = ui::Question::WriteNonImage;
  question.defaultAnswer = ui::Answer::No;
  if (prompter.ShowMessage(question) == ui::Answer::Yes) return std::nullopt;
  return Ended(Ending::Refused,
               {question.text.substr(0, question.text.find('\n')), std::nullopt, path});
}

Outcome SirenWriter(const Context& context, const WriterRequest& request) {
  return HoldingLink(context, [&] {
    if (request.file != nullptr) {
      return WriteImageFile(context, request, *request.file, request.fileName,
                            !request.fileAskedAbout);
    }
    std::string path;
    Problem problem;
    const std::optional<ImageFile> file =
        ChooseImageFile(context, request.hmgFolder, path, problem);
    if (!file) return Ended(Ending::Refused, problem);
    return WriteImageFile(context, request, *file, path, true);
  });
}

}  // namespace flows

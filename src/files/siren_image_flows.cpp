#include "files/siren_image_flows.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/file_output.h"
#include "base/input_file.h"
#include "base/system_calls.h"
#include "image/program_flow.h"
#include "spi/flash_chips.h"
#include "spi/flash_writer.h"
#include "ui/file_dialogs.h"

namespace files {
namespace {

using spi::m25p::kPageSize;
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
  constexpr uint32_t kTwoMiB = SirenImageFlows::kWriterBytes;
  if (chipSize < kTwoMiB) return {uint32_t(chipSize / kSectorSize), uint32_t(chipSize)};
  if (chipSize == kTwoMiB) return {kTwoMiB / kSectorSize + 1, kTwoMiB};
  const uint32_t sectors =
      std::min(uint32_t(fileLength >> 16) + 1, uint32_t(chipSize / kSectorSize));
  return {sectors, uint32_t(fileLength)};
}

}  // namespace

SirenImageFlows::SirenImageFlows(spi::FlashLink& link, ui::Prompter& prompter, ui::StatusView& view,
                                 ui::ProgressWindowFactory& progress)
    : m_link(link), m_prompter(prompter), m_view(view), m_progress(progress) {}

ui::FlowOutcome SirenImageFlows::SirenReader(std::string& m_strHmgDir) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  spi::FlashLink::Use use(m_link);
  spi::FlashLink::Session session(m_link);
  if (!session.open()) return ui::FlowOutcome::Unreachable;

  const auto path = m_prompter.ChooseFile(ui::HmgDialog(ui::FileDialog::Kind::Save, m_strHmgDir));
  if (!path) {
    m_prompter.ShowMessage(ui::CautionBox("Save cancelled by user."));
    return ui::FlowOutcome::Refused;
  }
  m_strHmgDir = ui::FolderOf(*path);
  if (path->empty()) {
    m_prompter.ShowMessage(ui::CautionBox("No file selected!"));
    return ui::FlowOutcome::Refused;
  }
  m_view.UpdateData(false);

  // The copy is whole or not there: the pages go to a new file that takes the name only once
  // the whole chip is in it, so neither a failure nor a Cancel can leave a partial copy that
  // could be written back as if it were the siren, nor spoil an earlier copy of that name.
  base::FileOutput file;
  std::string error;
  if (!file.Open(*path, error)) {
    m_prompter.ShowMessage(
        {base::ShownPath(*path) + " could not be created.\n" + error, "", ui::Icon::Exclamation});
    return ui::FlowOutcome::Failed;
  }
  return ReadInto(session, file, *path);
}

ui::FlowOutcome SirenImageFlows::ReadSirenInto(base::FileOutput& copy) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  spi::FlashLink::Use use(m_link);
  spi::FlashLink::Session session(m_link);
  if (!session.open()) return ui::FlowOutcome::Unreachable;
  return ReadInto(session, copy, "");
}

ui::FlowOutcome SirenImageFlows::ReadInto(spi::FlashLink::Session& session, base::FileOutput& file,
                                          const std::string& path) {
  m_link.m_strFlashStatus = "Reading";
  m_view.UpdateData(false);

  auto progress = m_progress.Create(image::kProgressTitle, false);
  m_link.m_pProgress = progress.get();
  progress->MakeModal("Progress", false);
  progress->SetRange(0, int(m_link.m_nFlashLastAddress >> 8) + 1, 1);
  progress->SetStatusText("Reading...");

  // Every page that starts below the chip's last address: the whole chip.
  const uint32_t pages = (m_link.m_nFlashLastAddress + kPageSize - 1) / kPageSize;
  std::string error;
  bool writeFailed = false;
  const bool readFailed =
      m_link.ReadPages(0, pages * kPageSize, [&](uint32_t, const uint8_t* bytes, uint32_t count) {
        if (!file.Write(bytes, count, error)) {
          writeFailed = true;
          return false;
        }
        for (uint32_t done = 0; done < count; done += kPageSize) {
          progress->StepIt();
        }
        progress->PumpMessages(true);
        return !progress->IsCancelled();
      }) != spi::kCableOk;

  // Reading changed nothing on the siren: a cable that fails to close (and says so) leaves
  // the copy as good as it was.
  session.Close();
  progress->Hide();
  const bool cancelled = progress->IsCancelled();
  if (!readFailed && !writeFailed && !cancelled) writeFailed = !file.Commit(error);
  m_link.m_strFlashStatus.clear();
  m_view.UpdateData(false);
  m_link.m_pProgress = nullptr;
  progress.reset();

  if (readFailed) {
    m_prompter.ShowMessage(
        {"The siren could not be read completely.\nNothing has been written "
         "to the image file.",
         ui::kWarningCaption, ui::Icon::Stop});
    return ui::FlowOutcome::Failed;
  }
  if (writeFailed) {
    m_prompter.ShowMessage({path.empty()
                                ? "The copy of the siren could not be kept.\n" + error
                                : base::ShownPath(path) + " could not be written.\n" + error +
                                      "\nAn earlier file of that name is as it was.",
                            ui::kWarningCaption, ui::Icon::Stop});
    return ui::FlowOutcome::Failed;
  }
  return cancelled ? ui::FlowOutcome::Cancelled : ui::FlowOutcome::Completed;
}

ui::FlowOutcome SirenImageFlows::SirenWriter(std::string& m_strHmgDir, bool m_bVerify) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  spi::FlashLink::Use use(m_link);
  const auto path = m_prompter.ChooseFile(ui::HmgDialog(ui::FileDialog::Kind::Open, m_strHmgDir));
  if (!path) {
    m_prompter.ShowMessage(ui::CautionBox("Load cancelled by user."));
    return ui::FlowOutcome::Refused;
  }
  m_strHmgDir = ui::FolderOf(*path);
  if (path->empty()) {
    m_prompter.ShowMessage(ui::CautionBox("No file selected!"));
    return ui::FlowOutcome::Refused;
  }
  // A folder, a pipe or a device is no image file, and a file that cannot be read whole is
  // refused. Up to the largest chip's size is kept: which part is written depends on the chip.
  std::string reason;
  base::UniqueFile file = base::OpenRegularFile(*path, reason);
  const uint64_t fileLength = file ? base::FileSize(file.get()) : 0;
  std::vector<uint8_t> contents(size_t(std::min<uint64_t>(fileLength, spi::kLargestFlashBytes)));
  if (!file || std::fread(contents.data(), 1, contents.size(), file.get()) != contents.size()) {
    m_prompter.ShowMessage({"Error trying to open data."});
    return ui::FlowOutcome::Refused;
  }
  file.reset();
  return WriteImage(contents, fileLength, m_bVerify);
}

ui::FlowOutcome SirenImageFlows::WriteImage(const std::vector<uint8_t>& contents,
                                            uint64_t fileLength, bool m_bVerify) {
  // An empty file would only wipe the siren.
  if (fileLength == 0) {
    m_prompter.ShowMessage({"Image file is empty.\nSiren has NOT been written."});
    return ui::FlowOutcome::Refused;
  }

  spi::FlashLink::Session session(m_link);
  if (!session.open()) return ui::FlowOutcome::Unreachable;
  const uint64_t chipSize = uint64_t(m_link.m_nFlashLastAddress) + 1;
  if (fileLength > chipSize) {
    m_prompter.ShowMessage(
        {"Image file is larger than the flash chip.\nSiren has NOT been written."});
    return ui::FlowOutcome::Refused;
  }
  m_link.m_bAbort = 0;
  const WriterRange range = WriterRangeFor(chipSize, fileLength);
  // Bytes the file does not reach stay erased, never undefined.
  std::vector<uint8_t> buffer(std::max<size_t>(range.bytes, contents.size()), 0xFF);
  std::copy(contents.begin(), contents.end(), buffer.begin());

  auto progress = m_progress.Create(image::kProgressTitle, false);
  progress->MakeModal("Progress", false);
  const spi::FlashWriteResult written =
      spi::WriteFlash(m_link, *progress, {buffer.data(), range.bytes, range.sectors, m_bVerify});

  buffer.clear();
  progress.reset();
  const bool closed = session.Close();
  m_link.m_strFlashStatus.clear();
  m_view.UpdateData(false);

  return ui::AfterClose(
      ui::FlashFlowEnding(written.cancelled, written.aborted, written.verified, m_prompter,
                          "The connection to the siren failed while writing.\nSiren has NOT "
                          "been written completely."),
      closed);
}

}  // namespace files

#include "files/siren_image_flows.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "image/program_flow.h"
#include "ui/file_dialogs.h"

namespace files {
namespace {

constexpr uint32_t kPageSize = 256;
constexpr uint32_t kSectorSize = 0x10000;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

SirenImageFlows::SirenImageFlows(spi::FlashLink& link, ui::Prompter& prompter, ui::StatusView& view,
                                 ui::ProgressWindowFactory& progress)
    : m_link(link), m_prompter(prompter), m_view(view), m_progress(progress) {}

ui::FlowOutcome SirenImageFlows::SirenReader(std::string& m_strHmgDir) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  spi::FlashLink::Use use(m_link);
  if (!m_link.OpenAndIdentify()) return ui::FlowOutcome::Refused;

  const auto path = m_prompter.ChooseFile(ui::HmgDialog(ui::FileDialog::Kind::Save, m_strHmgDir));
  if (!path) {
    m_prompter.ShowMessage(ui::CautionBox("Save cancelled by user."));
    m_link.CloseUsb();
    return ui::FlowOutcome::Refused;
  }
  m_strHmgDir = ui::FolderOf(*path);
  if (path->empty()) {
    m_prompter.ShowMessage(ui::CautionBox("No file selected!"));
    m_link.CloseUsb();
    return ui::FlowOutcome::Refused;
  }
  m_view.UpdateData(false);

  File file(std::fopen(path->c_str(), "wb"));
  if (!file) {
    m_prompter.ShowMessage(
        {*path + " could not be created.\n" + std::strerror(errno), "", ui::Icon::Exclamation});
    m_link.CloseUsb();
    return ui::FlowOutcome::Failed;
  }
  uint8_t page[kPageSize];

  m_link.m_strFlashStatus = "Reading";
  m_view.UpdateData(false);

  auto progress = m_progress.Create(image::kProgressTitle, false);
  m_link.m_pProgress = progress.get();
  progress->MakeModal("Progress", false);
  progress->SetRange(0, int(m_link.m_nFlashLastAddress >> 8) + 1, 1);
  progress->SetStatusText("Reading...");

  // A page that could not be read or stored would make the file a wrong copy of the siren.
  bool failed = false;
  for (uint32_t address = 0; address < m_link.m_nFlashLastAddress; address += kPageSize) {
    if (m_link.ReadFlash(address, page, kPageSize) != spi::kCableOk ||
        std::fwrite(page, 1, kPageSize, file.get()) != kPageSize) {
      failed = true;
      break;
    }
    progress->PumpMessages(true);
    progress->StepIt();
    if (progress->IsCancelled()) break;
  }

  m_link.CloseUsb();
  progress->Hide();
  failed = (std::fclose(file.release()) != 0) || failed;
  m_link.m_strFlashStatus.clear();
  m_view.UpdateData(false);
  const bool cancelled = progress->IsCancelled();
  m_link.m_pProgress = nullptr;
  progress.reset();

  if (failed) {
    std::remove(path->c_str());
    m_prompter.ShowMessage(
        {"The siren could not be read completely.\nNo image file has been "
         "kept.",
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
  // Bytes the file does not reach stay erased, never undefined.
  std::vector<uint8_t> buffer(kWriterBytes, 0xFF);
  // A folder or a device is no image file, and a file that cannot be read whole is refused.
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(*path, error);
  const uintmax_t fileLength = regular ? std::filesystem::file_size(*path, error) : 0;
  File file(regular && !error ? std::fopen(path->c_str(), "rb") : nullptr);
  const size_t wanted = size_t(std::min<uintmax_t>(fileLength, buffer.size()));
  if (!file || std::fread(buffer.data(), 1, wanted, file.get()) != wanted) {
    m_prompter.ShowMessage({"Error trying to open data."});
    return ui::FlowOutcome::Refused;
  }
  file.reset();

  if (!m_link.OpenAndIdentify()) return ui::FlowOutcome::Refused;
  const uint64_t chipSize = uint64_t(m_link.m_nFlashLastAddress) + 1;
  if (fileLength > chipSize) {
    m_prompter.ShowMessage(
        {"Image file is larger than the flash chip.\nSiren has NOT been written."});
    m_link.CloseUsb();
    return ui::FlowOutcome::Refused;
  }
  m_link.m_bAbort = 0;

  // 2 MiB and one sector more, as the siren's images have always been written; a smaller chip
  // gets exactly its own sectors, nothing that would wrap round onto its start.
  const uint32_t region = uint32_t(std::min<uint64_t>(kWriterBytes, chipSize));
  const uint32_t sectors =
      chipSize >= kWriterBytes ? kWriterBytes / kSectorSize + 1 : region / kSectorSize;

  auto progress = m_progress.Create(image::kProgressTitle, false);
  m_link.m_pProgress = progress.get();
  progress->MakeModal("Progress", false);
  progress->SetRange(0, int(sectors), 1);
  progress->SetStatusText("Erasing...");
  m_link.EraseSectors(0, sectors);

  m_link.m_strFlashStatus = "Programming";
  m_view.UpdateData(false);
  progress->SetRange(0, int(sectors * kPageSize), 1);
  progress->SetStatusText("Programming...");
  for (uint32_t address = 0; address < region; address += kPageSize) {
    if (m_link.m_bAbort) break;
    m_link.ProgramPage(address, buffer.data() + address, kPageSize);
    progress->StepIt();
  }

  uint32_t verified = 1;
  if (m_bVerify && !m_link.m_bAbort) {
    progress->SetPos(1);
    progress->SetStatusText("Verifying...");
    verified = m_link.VerifyFlash(region, buffer.data());
  }

  buffer.clear();
  const bool cancelled = progress->IsCancelled();
  m_link.m_pProgress = nullptr;
  progress.reset();
  m_link.CloseUsb();
  m_link.m_strFlashStatus.clear();
  m_view.UpdateData(false);

  return ui::FlashFlowEnding(cancelled, m_link.m_bAbort != 0, verified == 1, m_prompter,
                             "The connection to the siren failed while writing.\nSiren has NOT "
                             "been written completely.");
}

}  // namespace files

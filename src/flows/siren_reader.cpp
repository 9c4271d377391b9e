#include "flows/siren_reader.h"

#include "base/system_calls.h"
#include "spi/m25p_protocol.h"
#include "ui/file_dialogs.h"

namespace flows {
namespace {

using spi::m25p::kPageSize;

// Reads the whole chip into `file` and commits it, on a link whose session is open; `path`
// names a file the user chose (its earlier copy stays on failure), empty for a copy.
Outcome ReadInto(const Context& context, spi::FlashLink::Session& session, base::FileOutput& file,
                 const std::string& path) {
  spi::FlashLink& link = context.link;
  context.view.statusTexts().m_strFlashStatus = "Reading";
  context.view.UpdateData(false);

  auto progress = context.progress.Create(kProgressTitle, false);
  const spi::FlashLink::Progress attached(link, *progress);
  progress->MakeModal("Progress", false);
  progress->SetRange(0, int(link.flashLastAddress() >> 8) + 1, 1);
  progress->SetStatusText("Reading...");

  // Every page that starts below the chip's last address: the whole chip.
  const auto started = std::chrono::steady_clock::now();
  const uint32_t pages = (link.flashLastAddress() + kPageSize - 1) / kPageSize;
  std::string error;
  bool writeFailed = false;
  const spi::LinkResult read =
      link.ReadPages(0, pages * kPageSize, [&](uint32_t, const uint8_t* bytes, uint32_t count) {
        if (!file.Write(bytes, count, error)) {
          writeFailed = true;
          return false;
        }
        for (uint32_t done = 0; done < count; done += kPageSize) progress->StepIt();
        progress->PumpMessages(true);
        return !progress->IsCancelled();
      });
  const double readSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Reading changed nothing on the siren: a cable that fails to close (and says so) leaves
  // the copy as good as it was.
  session.Close();
  progress->Hide();
  const bool cancelled = progress->IsCancelled();
  if (read && !writeFailed && !cancelled) writeFailed = !file.Commit(error);
  context.view.statusTexts().m_strFlashStatus.clear();
  context.view.UpdateData(false);

  Outcome outcome;
  if (!read) {
    const std::string message =
        "The siren could not be read completely.\nNothing has been written to the image file.";
    context.prompter.ShowMessage({message, ui::kWarningCaption, ui::Icon::Stop});
    outcome = Ended(Ending::Failed, {message, read.address});
  } else if (writeFailed) {
    const std::string message = path.empty()
                                    ? "The copy of the siren could not be kept.\n" + error
                                    : base::ShownPath(path) + " could not be written.\n" + error +
                                          "\nAn earlier file of that name is as it was.";
    context.prompter.ShowMessage({message, ui::kWarningCaption, ui::Icon::Stop});
    outcome = Ended(Ending::Failed, {message, std::nullopt, path});
  } else {
    outcome = Ended(cancelled ? Ending::Cancelled : Ending::Completed);
  }
  outcome.timings.read = readSeconds;
  return outcome;
}

Outcome RunReader(const Context& context, const ReaderRequest& request) {
  spi::FlashLink::Session session(context.link);
  if (!session.open()) return Unreachable(context, session);
  if (request.copy != nullptr) return ReadInto(context, session, *request.copy, "");

  const auto path =
      context.prompter.ChooseFile(ui::HmgDialog(ui::FileDialog::Kind::Save, request.hmgFolder));
  if (!path) {
    context.prompter.ShowMessage(ui::CautionBox("Save cancelled by user."));
    return Ended(Ending::Refused);
  }
  request.hmgFolder = ui::FolderOf(*path);
  if (path->empty()) {
    context.prompter.ShowMessage(ui::CautionBox("No file selected!"));
    return Ended(Ending::Refused);
  }
  context.view.UpdateData(false);

  // The copy is whole or not there: the pages go to a new file that takes the name only once
  // the whole chip is in it, so neither a failure nor a Cancel can leave a partial copy that
  // could be written back as if it were the siren, nor spoil an earlier copy of that name.
  base::FileOutput file;
  std::string error;
  if (!file.Open(*path, error)) {
    const std::string message = base::ShownPath(*path) + " could not be created.\n" + error;
    context.prompter.ShowMessage({message, "", ui::Icon::Exclamation});
    return Ended(Ending::Failed, {message, std::nullopt, *path});
  }
  return ReadInto(context, session, file, *path);
}

}  // namespace

Outcome SirenReader(const Context& context, const ReaderRequest& request) {
  return HoldingLink(context, [&] {
    Outcome outcome = RunReader(context, request);
    // Reading changes nothing on the chip the link identified, whether or not it closed well.
    outcome.signature = context.link.signature();
    return outcome;
  });
}

}  // namespace flows

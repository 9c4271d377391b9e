#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_output.h"
#include "spi/flash_link.h"
#include "ui/flow_outcome.h"
#include "ui/progress_window.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace files {

// Siren Reader and Siren Writer: a siren's whole flash into a file, and such a file back.
class SirenImageFlows {
 public:
  // The Writer writes the first 2 MiB of a 2 MiB chip (all of a smaller one, the file's length
  // of a larger one).
  static constexpr uint32_t kWriterBytes = 2u << 20;

  SirenImageFlows(spi::FlashLink& link, ui::Prompter& prompter, ui::StatusView& view,
                  ui::ProgressWindowFactory& progress);

  // m_strHmgDir is the folder the file dialogs open in; each choice updates it.
  ui::FlowOutcome SirenReader(std::string& m_strHmgDir);
  ui::FlowOutcome SirenWriter(std::string& m_strHmgDir, bool m_bVerify);

  // The Reader without its file dialog, for a copy that goes on elsewhere once whole (standard
  // output): the whole chip into `copy`, opened already (see FileOutput::OpenAnonymous) and
  // committed when every page is in. Opens and closes the link.
  ui::FlowOutcome ReadSirenInto(base::FileOutput& copy);

  // The Writer's work once the file is read: `contents` holds the file's first bytes, up to the
  // largest chip's size, and `fileLength` its whole length. Opens and closes the link.
  ui::FlowOutcome WriteImage(const std::vector<uint8_t>& contents, uint64_t fileLength,
                             bool m_bVerify);

 private:
  // Reads the whole chip into `file` and commits it, on a link whose session is open; `path`
  // names a file the user chose (its earlier copy stays on failure), empty for a copy.
  ui::FlowOutcome ReadInto(spi::FlashLink::Session& session, base::FileOutput& file,
                           const std::string& path);

  spi::FlashLink& m_link;
  ui::Prompter& m_prompter;
  ui::StatusView& m_view;
  ui::ProgressWindowFactory& m_progress;
};

}  // namespace files

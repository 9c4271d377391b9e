#pragma once

#include "flows/flash_job.h"

namespace flows {

// A flash job that writes only what must change (FlashJob::onlyChanges): reads the range
// (unless the flow read it already), then erases, programs and (with verify) reads back only
// what the plan of change_plan.h names. Each stage has the progress window's range and text to
// itself, and only stages with work are shown. A page that cannot be read fails the job before
// anything is written, the user told where.
FlashJobResult WriteChanges(spi::FlashLink& link, ui::ProgressWindow& progress,
                            const FlashJob& job);

}  // namespace flows

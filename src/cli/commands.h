#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/console_prompter.h"
#include "cli/message_output.h"
#include "cli/options.h"
#include "image/message_sound.h"
#include "image/siren_setup.h"
#include "spi/ftdi_transport.h"
#include "ui/prompter.h"

namespace cli {

// Each returns the exit status: 0 when it did its whole job.
// The image goes to -o's file, or to out for "-"; "Wrote N bytes" is a message on `output`.
int BuildImage(const Options& options, ui::Prompter& prompter, MessageOutput& output,
               std::ostream& out);
// Refusals of a file that is no siren image go to err as one line.
int Inspect(const Options& options, ui::Prompter& prompter, std::ostream& out);
// Lists the attached FT2232 cables on out, one line each; none is no failure, said on `output`.
int Cables(ui::Prompter& prompter, MessageOutput& output, std::ostream& out);
int ListCables(spi::FtdiTransport& transport, ui::Prompter& prompter, MessageOutput& output,
               std::ostream& out);
// Speaks TEXT into -o's WAV file, or to out for "-"; "Wrote N samples" is a message on
// `output`. With --voices, lists the voices on out, one line each.
int Speak(const Options& options, ui::Prompter& prompter, MessageOutput& output, std::ostream& out);
// The flash commands talk to the siren; `output` carries their messages and progress lines.
int FlashCommand(const Options& options, ConsolePrompter& prompter, MessageOutput& output,
                 std::ostream& out);

// The folder of the running program, ending in '/'.
std::string ProgramFolder();
// A configuration file with its relative paths taken from its own folder; nothing (the user
// told) when it cannot be read.
std::optional<image::SirenSetup> ReadSetup(const std::string& path, ui::Prompter& prompter);
// The same for a configuration an image is built from: one that names no recording and no
// firmware is refused (the user told).
std::optional<image::SirenSetup> ReadImageSetup(const std::string& path, ui::Prompter& prompter);
// Where the temporary audio files go.
std::string WorkFolder(const Options& options);
// What --match-loudness and --trim-silence ask of every message.
image::SoundChoices SoundChoicesOf(const Options& options);

}  // namespace cli

#pragma once

#include <string>

#include "ui/prompter.h"

namespace ui {

// The file dialogs of the program: filter, default extension and initial file name by kind.
inline FileDialog WavOpenDialog(const std::string& folder) {
  return {FileDialog::Kind::Open,
          "WAV Files (*.wav)|*.wav|All Files (*.*)|*.*||",
          "wav",
          "*.wav",
          folder,
          true,
          false};
}
// A recording the program makes (Speak Text), saved where the user chooses.
inline FileDialog WavSaveDialog(const std::string& folder) {
  return {FileDialog::Kind::Save,
          "WAV Files (*.wav)|*.wav|All Files (*.*)|*.*||",
          "wav",
          "*.wav",
          folder,
          false,
          true};
}
inline FileDialog HexOpenDialog(const std::string& folder) {
  return {FileDialog::Kind::Open,
          "HEX Files (*.hex)|*.hex|All Files (*.*)|*.*||",
          "hex",
          "*.hex",
          folder,
          true,
          false};
}
inline FileDialog HfgDialog(FileDialog::Kind kind, const std::string& folder) {
  return {kind,
          "HFG Files (*.hfg)|*.hfg|All Files (*.*)|*.*||",
          "hfg",
          "*.hfg",
          folder,
          kind == FileDialog::Kind::Open,
          kind == FileDialog::Kind::Save};
}
inline FileDialog HmgDialog(FileDialog::Kind kind, const std::string& folder) {
  return {kind,
          "HMG Files (*.hmg)|*.hmg|All Files (*.*)|*.*||",
          "hmg",
          "*.hmg",
          folder,
          kind == FileDialog::Kind::Open,
          kind == FileDialog::Kind::Save};
}

// The folder of a chosen file, with its trailing separator: the path cut before its file name
// (a name that also occurs in a folder name does not matter: the cut is at the last separator).
inline std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Boxes shared by the file commands.
inline MessageBox CautionBox(const std::string& text) {
  return {text, kCautionCaption, Icon::Stop};
}

}  // namespace ui

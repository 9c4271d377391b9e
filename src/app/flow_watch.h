#pragma once

#include <optional>
#include <string>

#include "flows/ending_words.h"
#include "ui/prompter.h"

// Passes a flow's boxes and dialogs on to the window's prompter and notes what the window tells
// after the flow: the file the user chose last, and whether a box already gave the advice for a
// siren left incomplete.
class FlowWatch final : public ui::Prompter {
 public:
  explicit FlowWatch(ui::Prompter& inner) : m_inner(inner) {}

  ui::Answer ShowMessage(const ui::MessageBox& box) override {
    if (box.text.find(flows::kRewriteAdvice) != std::string::npos) m_adviceGiven = true;
    return m_inner.ShowMessage(box);
  }
  std::optional<std::string> ChooseFile(const ui::FileDialog& dialog) override {
    auto path = m_inner.ChooseFile(dialog);
    if (path) m_chosenFile = *path;
    return path;
  }

  const std::string& chosenFile() const { return m_chosenFile; }
  bool adviceGiven() const { return m_adviceGiven; }

 private:
  ui::Prompter& m_inner;
  std::string m_chosenFile;
  bool m_adviceGiven = false;
};

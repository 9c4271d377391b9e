#pragma once

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <string>

// The user's settings file, looked at before anything reads it. QSettings reads its whole file
// as it is constructed: a FIFO there would block the program before the window appears, and a
// file of gigabytes would fill its memory. A file that is no regular file of at most 1 MiB is
// left as it is: every default QSettings of the session works in a private temporary folder
// instead, and notice() tells the user which file was passed over and why.
class SettingsFileGuard {
 public:
  static constexpr uint64_t kMaxFileBytes = 1 << 20;

  // Needs the application's organisation and name; constructs no QSettings.
  SettingsFileGuard();
  // Points the user's settings back at their own folder.
  ~SettingsFileGuard();
  SettingsFileGuard(const SettingsFileGuard&) = delete;
  SettingsFileGuard& operator=(const SettingsFileGuard&) = delete;

  // The message for the user; empty while the file is used or not there yet.
  const std::string& notice() const { return m_notice; }

 private:
  QString m_folder;  // where the user's settings are kept: $XDG_CONFIG_HOME, else ~/.config
  std::unique_ptr<QTemporaryDir> m_private;  // their place this session, when the file is unused
  std::string m_notice;
};

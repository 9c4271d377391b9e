/*
 * Works out how to start the installer, and starts a program without waiting for it.
 * PlanInstallerStart only looks at the file and fills either program and arguments or problem;
 * StartDetached runs a command and returns the reason if that fails. The checks go from missing,
 * to not a regular file, to executable, to readable, and the content is looked at only when
 * execution is refused.
 */
#include "autorun/installer_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <array>
#include <cerrno>
#include <cstring>

namespace autorun {
namespace {

constexpr char kShell[] = "/bin/sh";

// reason: marked for translation, translated where it is shown.
InstallerCommand Problem(const char* reason) { return {{}, {}, QString::fromLatin1(reason)}; }

// An ELF program starts with these bytes; the shell cannot run one.
constexpr std::array<char, 4> kProgramMagic = {'\x7f', 'E', 'L', 'F'};

bool IsProgramBinary(int fd) {
  std::array<char, kProgramMagic.size()> start{};
  // A file shorter than four bytes gives a short read and so is no program binary.
  return ::read(fd, start.data(), start.size()) == ssize_t(start.size()) && start == kProgramMagic;
}

}  // namespace

InstallerCommand PlanInstallerStart(const QString& installer) {
  const QByteArray path = QFile::encodeName(installer);
  struct stat status {};
  if (::stat(path.constData(), &status) != 0) {
    // ENOTDIR means that a part of the path before the last is not a folder, so the file cannot be
    // there either.
    if (errno == ENOENT || errno == ENOTDIR) {
      return Problem(QT_TRANSLATE_NOOP("Halvon", "the file is missing"));
    }
    return {{}, {}, QString::fromLocal8Bit(std::strerror(errno))};
  }
  if (!S_ISREG(status.st_mode)) return Problem(QT_TRANSLATE_NOOP("Halvon", "it is not a file"));
  // access() also refuses execution on a medium mounted noexec.
  if (::access(path.constData(), X_OK) == 0) return {installer, {}, {}};
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Problem(QT_TRANSLATE_NOOP("Halvon", "the file cannot be read"));
  const bool binary = IsProgramBinary(fd);
  ::close(fd);
  if (binary) return Problem(QT_TRANSLATE_NOOP("Halvon", "the file is not allowed to run"));
  return {QString::fromLatin1(kShell), {installer}, {}};
}

QString StartDetached(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  if (process.startDetached()) return {};
  return process.errorString();
}

}  // namespace autorun

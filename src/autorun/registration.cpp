/*
 * Writes, reads back and removes the two files that announce the launcher to the session bus: a
 * service file naming the program to start, and the interface description. ServiceFileText and
 * RegisteredProgram are a pair, joined by ExecProgram and FirstExecWord, so a change to the
 * quoting in one needs its match in the other. The stale and own removals depend on this, because
 * they decide by the path read back. Functions that can fail return false and put the reason in
 * error.
 */
#include "autorun/registration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "autorun/automation_identity.h"

namespace autorun {
namespace {

// The bus reads the Exec value as a key-file string, where a backslash escapes the next
// character, and then splits it as a shell would, without running one. Single quotes keep the
// blanks of the path; a quote inside it is closed, given in double quotes and reopened.
QString ExecProgram(const QString& path) {
  QString quoted = path;
  // Quotes first, backslashes last, because a reader undoes them the other way round. Example:
  // /media/it's becomes '/media/it'"'"'s', and a backslash in the path ends up doubled inside the
  // quotes.
  quoted.replace(QLatin1Char('\''), QLatin1String("'\"'\"'"));
  quoted = QLatin1Char('\'') + quoted + QLatin1Char('\'');
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  return quoted;
}

// The first word of an Exec value, undoing what ExecProgram did: the key file's backslash escapes,
// then the shell's quotes. Empty when a quote is left open.
QString FirstExecWord(const QString& value) {
  // First pass, the key file: \s is a blank, \t a tab, and another escaped character stands for
  // itself.
  QString unescaped;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
      const QChar next = value[++i];
      if (next == QLatin1Char('s')) {
        unescaped += QLatin1Char(' ');
      } else if (next == QLatin1Char('t')) {
        unescaped += QLatin1Char('\t');
      } else {
        unescaped += next;
      }
    } else {
      unescaped += value[i];
    }
  }
  // Second pass, the shell: quoted pieces that touch join into one word. '/media/it'"'"'s'
  // -Embedding gives /media/it's, as the first blank outside quotes ends the word.
  QString word;
  QChar quote;  // null outside quotes
  for (qsizetype i = 0; i < unescaped.size(); ++i) {
    const QChar c = unescaped[i];
    if (!quote.isNull()) {
      if (c == quote) {
        quote = QChar();
      } else if (quote == QLatin1Char('"') && c == QLatin1Char('\\') && i + 1 < unescaped.size() &&
                 QStringLiteral("\"\\$`").contains(unescaped[i + 1])) {
        // Inside double quotes a backslash escapes only these four characters; before others it is
        // kept.
        word += unescaped[++i];
      } else {
        word += c;
      }
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      quote = c;
    } else if (c == QLatin1Char('\\') && i + 1 < unescaped.size()) {
      word += unescaped[++i];
    } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
      if (!word.isEmpty()) break;
    } else {
      word += c;
    }
  }
  return quote.isNull() ? word : QString();
}

bool WriteFile(const QString& path, const QString& text, QString& error) {
  if (!QDir().mkpath(QFileInfo(path).path())) {
    error = QStringLiteral("Cannot create the folder of %1.").arg(path);
    return false;
  }
  // QSaveFile writes a temporary file and puts it in place on commit(), so a failed write leaves
  // the earlier file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

bool RemoveFile(const QString& path, QString& error) {
  QFile file(path);
  if (!file.exists() || file.remove()) return true;
  error = QStringLiteral("Cannot remove %1: %2").arg(path, file.errorString());
  return false;
}

}  // namespace

QString UserDataHome() {
  const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative value is to be ignored, as the base-directory rules say.
  if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) return configured;
  return QDir::homePath() + QStringLiteral("/.local/share");
}

QString ServiceFilePath(const QString& dataHome) {
  return dataHome + QStringLiteral("/dbus-1/services/") + QLatin1String(kBusName) +
         QStringLiteral(".service");
}

QString InterfaceDescriptionPath(const QString& dataHome) {
  return dataHome + QStringLiteral("/dbus-1/interfaces/") + QLatin1String(kTypeLibraryName) +
         QStringLiteral(".xml");
}

QString ServiceFileText(const QString& programFile) {
  // Both values are filled in one pass, so a %1 or %2 in the path stays as it is.
  return QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 -Embedding\n")
      .arg(QLatin1String(kBusName), ExecProgram(programFile));
}

bool WriteRegistration(const QString& dataHome, const QString& programFile, QString& error) {
  // A line break would end the Exec line early and leave the rest of the path as a line of its
  // own.
  if (programFile.contains(QLatin1Char('\n')) || programFile.contains(QLatin1Char('\r'))) {
    error = QStringLiteral("The launcher's path holds a line break: it cannot be registered.");
    return false;
  }
  return WriteFile(ServiceFilePath(dataHome), ServiceFileText(programFile), error) &&
         WriteFile(InterfaceDescriptionPath(dataHome), InterfaceDescription(), error);
}

bool RemoveRegistration(const QString& dataHome, QString& error) {
  // Both removals are tried even when the first fails; error then holds the last failure.
  const bool service = RemoveFile(ServiceFilePath(dataHome), error);
  const bool description = RemoveFile(InterfaceDescriptionPath(dataHome), error);
  return service && description;
}

QString RegisteredProgram(const QString& dataHome) {
  QFile file(ServiceFilePath(dataHome));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("Exec="))) return FirstExecWord(line.mid(5).toString());
  }
  return {};
}

bool RemoveStaleRegistration(const QString& dataHome, QString& error) {
  const QString program = RegisteredProgram(dataHome);
  // No service file, or an Exec value that yields no word, leaves everything alone.
  if (program.isEmpty() || QFileInfo::exists(program)) return true;
  return RemoveRegistration(dataHome, error);
}

bool RemoveOwnRegistration(const QString& dataHome, const QString& programFile, QString& error) {
  // Another launcher may have registered since; its path differs and its files stay.
  if (RegisteredProgram(dataHome) != programFile) return true;
  return RemoveRegistration(dataHome, error);
}

}  // namespace autorun

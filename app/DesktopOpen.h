#pragma once
// Opening a file with the program the desktop has for its type, and telling whether that
// worked: on Linux the opener's exit status decides, on Windows the shell's answer.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class TDesktopOpener : public QObject {
  Q_OBJECT
public:
  explicit TDesktopOpener(QObject* Parent = nullptr);

  // The program that opens a file by its type (on Linux); tests put a stand-in.
  QString Program = QStringLiteral("xdg-open");

  // Starts opening Path and returns at once. Done gets an empty text when the desktop took the
  // file, or the platform's own words for why it did not (no opener installed, no program for
  // this type...).
  void Open(const std::string& Path, std::function<void(const std::string& Failure)> Done);
};

// The failure box's text: which file, then why.
std::string OpenFailedText(const std::string& Path, const std::string& Why);
// Why ShellOpen's answer Code is no success, in the words the opener above uses.
std::string ShellOpenFailure(int32_t Code);

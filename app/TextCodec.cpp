/*
 * Converts between the core's byte strings and Qt strings, trying UTF-8 before Windows-1252 for
 * texts and using UTF-8 alone for paths.
 */
#include "app/TextCodec.h"

#include "support/Windows1252.h"

#include <QDir>
#include <QStringDecoder>

QString FromCp1252(const std::string& Text) {
  QString Result(static_cast<qsizetype>(Text.size()), Qt::Uninitialized);
  QChar* Out = Result.data();
  for (unsigned char C : Text)
    *Out++ = QChar(Windows1252CodePoint(C));
  return Result;
}

QString FromAnsi(const std::string& Text) {
  bool Ascii = true;
  for (unsigned char C : Text)
    if (C >= 0x80) {
      Ascii = false;
      break;
    }
  // ASCII bytes read the same in UTF-8 and Windows-1252, so no decoder is needed.
  if (Ascii)
    return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
  QStringDecoder Decoder(QStringDecoder::Utf8);
  QString Decoded =
      Decoder.decode(QByteArrayView(Text.data(), static_cast<qsizetype>(Text.size())));
  // A lone byte 0xE9 is invalid UTF-8, so such a text falls through to Windows-1252.
  if (!Decoder.hasError())
    return Decoded;
  return FromCp1252(Text);
}

std::string ToCorePath(const QString& Path) {
  return QDir::toNativeSeparators(Path).toStdString();
}

QString FromCorePath(const std::string& Path) {
  return QString::fromStdString(Path);
}

#include "TextCodec.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// 0x80..0x9F of Windows-1252; the five holes keep their C1 code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString FromCp1252(const std::string& Text) {
  QString Result(static_cast<qsizetype>(Text.size()), Qt::Uninitialized);
  QChar* Out = Result.data();
  for (unsigned char C : Text)
    *Out++ = (C >= 0x80 && C < 0xA0) ? QChar(kCp1252High[C - 0x80]) : QChar(C);
  return Result;
}

QString FromAnsi(const std::string& Text) {
  bool Ascii = true;
  for (unsigned char C : Text)
    if (C >= 0x80) {
      Ascii = false;
      break;
    }
  if (Ascii)
    return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
  QStringDecoder Decoder(QStringDecoder::Utf8);
  QString Decoded =
      Decoder.decode(QByteArrayView(Text.data(), static_cast<qsizetype>(Text.size())));
  if (!Decoder.hasError())
    return Decoded;
  return FromCp1252(Text);
}

std::string ToLocalPath(const QString& Path) {
  return QFile::encodeName(Path).toStdString();
}

// The window and tolvane-cli decode the archive's single-byte texts with the same table: a byte
// shows as the same character in both, except where what the program hands out (the CLI's
// output, the clipboard) keeps controls off terminals and rows. Paths cross between them as
// UTF-8 whatever the system's code page.

#include "app/TextCodec.h"
#include "support/Platform.h"
#include "support/PrintableText.h"
#include "support/Windows1252.h"

#include <QDir>
#include <QtTest>

#include <algorithm>

class TTextCodecTest : public QObject {
  Q_OBJECT
private slots:
  void EveryByteDecodesAlikeInTheWindowAndTheCli() {
    for (int Byte = 0; Byte < 256; ++Byte) {
      const std::string Text(1, static_cast<char>(Byte));
      const QString Window = FromCp1252(Text);
      const QString Cli = QString::fromUtf8(Utf8ForOutput(Text, TOutputKind::Text));
      QCOMPARE(Window.size(), 1);
      QCOMPARE(Window.at(0).unicode(), Windows1252CodePoint(static_cast<unsigned char>(Byte)));
      const char16_t Code = Window.at(0).unicode();
      const bool Control = Code < 0x20 || Code == 0x7F || (Code >= 0x80 && Code < 0xA0);
      if (!Control)
        QVERIFY2(Cli == Window, qPrintable(QStringLiteral("byte %1").arg(Byte, 2, 16)));
    }
  }

  // Windows-1252 leaves five bytes undefined. Both programs take them to their C1 code points,
  // so no two texts decode alike; the window's list and viewer show those, what it hands out
  // the replacement character.
  void TheFiveUndefinedBytes() {
    for (unsigned char Byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
      const std::string Text(1, static_cast<char>(Byte));
      QCOMPARE(FromCp1252(Text), QString(QChar(char16_t{Byte})));
      QCOMPARE(Utf8ForOutput(Text, TOutputKind::Text), std::string("\xEF\xBF\xBD"));
      QCOMPARE(Utf8ForOutput(Text, TOutputKind::Field), std::string("\xEF\xBF\xBD"));
    }
    int C1 = 0;
    for (int Byte = 0x80; Byte < 0xA0; ++Byte) {
      const char16_t Code = FromCp1252(std::string(1, static_cast<char>(Byte))).at(0).unicode();
      C1 += Code < 0xA0 ? 1 : 0;
    }
    QCOMPARE(C1, 5); // every other byte of 0x80-0x9F is a printable character
  }

  // Names inside Windows-1252, outside it (Greek) and outside every single-byte code page
  // (Japanese): the core gets their UTF-8 bytes with its own separators, and Qt gets the same
  // names back.
  void PathsCrossAsUtf8WithTheSystemsSeparators() {
    struct TCase {
      QString Qt;
      std::string Core; // '/' standing for the system's separator
    };
    const TCase Cases[] = {
        {QString::fromUtf16(u"/tmp/caf\u00E9/h\u00E9ll\u00F8"),
         "/tmp/caf\xC3\xA9/h\xC3\xA9ll\xC3\xB8"},
        {QString::fromUtf16(u"C:/Users/\u03A9\u03BC\u03AD\u03B3\u03B1/AppData/tolvane/"),
         "C:/Users/\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1/AppData/tolvane/"},
        {QString::fromUtf16(u"/home/\u6771\u4EAC/RDB \U0001F600"),
         "/home/\xE6\x9D\xB1\xE4\xBA\xAC/RDB \xF0\x9F\x98\x80"},
        {QString(), ""},
    };
    for (const TCase& Case : Cases) {
      std::string Core = Case.Core;
      std::replace(Core.begin(), Core.end(), '/', kPathDelimiter);
      QCOMPARE(ToCorePath(Case.Qt), Core);
      QCOMPARE(FromCorePath(Core), QDir::toNativeSeparators(Case.Qt));
      QCOMPARE(ToCorePath(FromCorePath(Core)), Core);
    }
  }
};

QTEST_MAIN(TTextCodecTest)
#include "TextCodecTest.moc"

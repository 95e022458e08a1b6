/*
 * Colours XML by running an ordered list of regular expressions over each text block and giving
 * every match its rule's format. Blocks are matched separately, with no state carried between
 * them. Colouring starts switched off, and the rules are rebuilt only when the background crosses
 * between light and dark.
 */
#include "app/XmlHighlighter.h"

namespace {

QTextCharFormat Coloured(const QColor& Colour, bool Bold = false) {
  QTextCharFormat Format;
  Format.setForeground(Colour);
  if (Bold)
    Format.setFontWeight(QFont::Bold);
  return Format;
}

} // namespace

TXmlHighlighter::TXmlHighlighter(QTextDocument* Document, const QColor& Background)
    : QSyntaxHighlighter(Document) {
  MakeRules(Background);
}

void TXmlHighlighter::MakeRules(const QColor& Background) {
  // Lightness runs from 0 to 255, so this splits it in half: a grey of 0x20 has lightness 32 and
  // counts as dark.
  Dark = Background.lightness() < 128;
  // Each pair: on a light background, on a dark one.
  auto Pick = [this](QColor OnLight, QColor OnDark) { return Dark ? OnDark : OnLight; };
  Rules.clear();
  // Later rules win where they overlap: values inside tags, comments over everything.
  Rules.push_back({QRegularExpression(QStringLiteral("</?[A-Za-z_:][\\w:.-]*|/?>|<\\?\\w*|\\?>")),
                   Coloured(Pick(QColor(0x00, 0x40, 0xA0), QColor(0x7C, 0xB8, 0xFF)), true)});
  // The lookahead leaves the equals sign out of the match, so in id = "x" just id is coloured.
  Rules.push_back({QRegularExpression(QStringLiteral("[A-Za-z_:][\\w:.-]*(?=\\s*=)")),
                   Coloured(Pick(QColor(0x90, 0x30, 0x00), QColor(0xFF, 0xB0, 0x70)))});
  Rules.push_back({QRegularExpression(QStringLiteral("\"[^\"]*\"|'[^']*'")),
                   Coloured(Pick(QColor(0x10, 0x70, 0x20), QColor(0x90, 0xE0, 0x90)))});
  Rules.push_back({QRegularExpression(QStringLiteral("<!--.*?-->")),
                   Coloured(Pick(QColor(0x70, 0x70, 0x70), QColor(0xA8, 0xA8, 0xA8)))});
}

void TXmlHighlighter::SetBackground(const QColor& Background) {
  if ((Background.lightness() < 128) == Dark)
    return;
  MakeRules(Background);
  if (On)
    rehighlight();
}

void TXmlHighlighter::SetEnabled(bool Wanted) {
  if (Wanted == On)
    return;
  On = Wanted;
  // Needed when switching off too: the new pass sets no formats, which removes the old colours.
  rehighlight();
}

void TXmlHighlighter::highlightBlock(const QString& Text) {
  if (!On)
    return;
  // In <a b="c"> the first rule takes <a and >, the second b, the third "c" with its quotes.
  for (const TRule& Rule : Rules) {
    auto Matches = Rule.Pattern.globalMatch(Text);
    while (Matches.hasNext()) {
      const auto Match = Matches.next();
      setFormat(static_cast<int>(Match.capturedStart()), static_cast<int>(Match.capturedLength()),
                Rule.Format);
    }
  }
}

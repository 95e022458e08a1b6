/*
 * Colours XML one text block at a time by running every rule over the block in order; no state
 * passes from one block to the next.
 */
#include "XmlHighlighter.h"

namespace {

QTextCharFormat Coloured(const QColor& Colour, bool Bold = false) {
  QTextCharFormat Format;
  Format.setForeground(Colour);
  if (Bold)
    Format.setFontWeight(QFont::Bold);
  return Format;
}

} // namespace

TXmlHighlighter::TXmlHighlighter(QTextDocument* Document) : QSyntaxHighlighter(Document) {
  // Later rules win where they overlap: values inside tags, comments over everything.
  Rules.push_back({QRegularExpression(QStringLiteral("</?[A-Za-z_:][\\w:.-]*|/?>|<\\?\\w*|\\?>")),
                   Coloured(QColor(0x00, 0x40, 0xA0), true)});
  // The lookahead checks for the equals sign without colouring it.
  Rules.push_back({QRegularExpression(QStringLiteral("[A-Za-z_:][\\w:.-]*(?=\\s*=)")),
                   Coloured(QColor(0x90, 0x30, 0x00))});
  Rules.push_back({QRegularExpression(QStringLiteral("\"[^\"]*\"|'[^']*'")),
                   Coloured(QColor(0x10, 0x70, 0x20))});
  // The lazy match stops at the first -->, so text between two comments on one line keeps its own
  // colours.
  Rules.push_back({QRegularExpression(QStringLiteral("<!--.*?-->")), Coloured(Qt::gray)});
}

void TXmlHighlighter::SetEnabled(bool On) {
  if (On == Enabled)
    return;
  Enabled = On;
  rehighlight();
}

void TXmlHighlighter::highlightBlock(const QString& Text) {
  // Qt clears a block's formats before this call, so returning here leaves plain text.
  if (!Enabled)
    return;
  for (const TRule& Rule : Rules) {
    auto Matches = Rule.Pattern.globalMatch(Text);
    while (Matches.hasNext()) {
      const auto Match = Matches.next();
      // Replaces the earlier format instead of merging: a tag inside a comment loses its bold.
      setFormat(static_cast<int>(Match.capturedStart()), static_cast<int>(Match.capturedLength()),
                Rule.Format);
    }
  }
}

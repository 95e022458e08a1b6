#pragma once
// Simple XML colouring for the preview: tags, attribute names, their values and comments, in
// colours that stand out from the background the text is shown on (light or dark).

#include <QColor>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

class TXmlHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
public:
  TXmlHighlighter(QTextDocument* Document, const QColor& Background);
  // Whether it colours at all: plain text stays plain.
  void SetEnabled(bool On);
  bool Enabled() const { return On; }
  // The text is now shown on Background: the colours follow.
  void SetBackground(const QColor& Background);

protected:
  void highlightBlock(const QString& Text) override;

private:
  void MakeRules(const QColor& Background);

  struct TRule {
    QRegularExpression Pattern;
    QTextCharFormat Format;
  };
  std::vector<TRule> Rules;
  bool On = false;
  bool Dark = false;
};

#pragma once
// Simple XML colouring for the preview: tags, attribute names, their values and comments.

#include <QRegularExpression>
#include <QSyntaxHighlighter>

class TXmlHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
public:
  explicit TXmlHighlighter(QTextDocument* Document);
  // Whether it colours at all: plain text stays plain.
  void SetEnabled(bool On);

protected:
  void highlightBlock(const QString& Text) override;

private:
  struct TRule {
    QRegularExpression Pattern;
    QTextCharFormat Format;
  };
  std::vector<TRule> Rules;
  bool Enabled = false;
};

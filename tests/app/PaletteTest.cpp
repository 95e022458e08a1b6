// The window under a light and a dark palette (Fusion, as a desktop theme such as qt6ct's
// "darker" gives it): wherever the form fixes a background, the text on it stays readable, and
// the XML preview's colours stand out from its background.

#include "tests/app/AppTestSupport.h"
#include "catalogue/ChunkCache.h"
#include "app/ChunkListModel.h"
#include "tests/builder/DemoArchive.h"
#include "app/HexView.h"

#include <QApplication>
#include <QHeaderView>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double Contrast(const QColor& A, const QColor& B) {
  auto Luminance = [](const QColor& C) {
    auto Channel = [](double V) {
      return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * Channel(C.redF()) + 0.7152 * Channel(C.greenF()) + 0.0722 * Channel(C.blueF());
  };
  const double L1 = Luminance(A);
  const double L2 = Luminance(B);
  return (std::max(L1, L2) + 0.05) / (std::min(L1, L2) + 0.05);
}

// The colours of qt6ct's "darker" scheme, the roles that matter here.
QPalette DarkPalette() {
  QPalette P = QApplication::style()->standardPalette(); // Fusion, set by initTestCase
  const QColor Window(0x42, 0x42, 0x42), Base(0x30, 0x30, 0x30), Text(0xf0, 0xf0, 0xf0);
  for (QPalette::ColorGroup Group : {QPalette::Active, QPalette::Inactive}) {
    P.setColor(Group, QPalette::Window, Window);
    P.setColor(Group, QPalette::Base, Base);
    P.setColor(Group, QPalette::AlternateBase, Window);
    P.setColor(Group, QPalette::Button, Window);
    for (QPalette::ColorRole Role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
      P.setColor(Group, Role, Text);
    P.setColor(Group, QPalette::Highlight, QColor(0x5c, 0x5b, 0x5a));
    P.setColor(Group, QPalette::HighlightedText, Text);
  }
  return P;
}

constexpr double kReadable = 4.5; // WCAG's level for body text

} // namespace

class TPaletteTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TFixture> Fixture;

private slots:
  void initTestCase() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Fixture = std::make_unique<TFixture>("palette");
    QVERIFY(WriteDemoInstallation(Fixture->Home, Fixture->Rdb, TestPayload).Written);
    WriteChunkCache(Fixture->Home + kChunkCacheName,
                    MakeDemoArchive(TestPayload).Archive.DataScanEntries());
  }
  void cleanupTestCase() { Fixture.reset(); }
  void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

  void TextStaysReadable_data() {
    QTest::addColumn<QPalette>("Palette");
    QTest::newRow("light") << QApplication::style()->standardPalette();
    QTest::newRow("dark") << DarkPalette();
    QTest::newRow("dark, chosen while running") << DarkPalette();
  }
  void TextStaysReadable() {
    QFETCH(QPalette, Palette);
    const bool Later = QByteArray(QTest::currentDataTag()).contains("while running");
    QApplication::setPalette(Later ? QApplication::style()->standardPalette() : Palette);
    TFormTolvane Form(Fixture->Home);
    QApplication::setPalette(Palette);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    // The XML chunk shown, so that the preview's colours are in use.
    const auto& Summaries = Form.Idents().Summaries();
    for (size_t Row = 0; Row < Summaries.size(); ++Row)
      if (Summaries[Row].Ident == kDemoIdentXml)
        Form.Idents().View()->setCurrentIndex(
            Form.Idents().View()->model()->index(static_cast<int>(Row), 0));
    QTreeView* List = Named<QTreeView>(Form, "Chunk_ListView");
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                      List->visualRect(Form.Chunks().Model().index(0, 1)).center());
    auto* Xml = Named<QPlainTextEdit>(Form, "Preview_Text");
    QCOMPARE(Named<QStackedWidget>(Form, "Preview_Stack")->currentWidget(), Xml);
    QTRY_VERIFY(!Xml->toPlainText().isEmpty()); // decoded beside the window

    QStringList Unreadable;
    for (const char* Name : {"Chunk_ListView", "Rich1", "Hex_View", "Preview_Text"}) {
      const QWidget* Widget = Named<QWidget>(Form, Name);
      // What the widget paints its text and background with: its viewport's palette.
      const auto* Scroll = qobject_cast<const QAbstractScrollArea*>(Widget);
      const QPalette& P = Scroll ? Scroll->viewport()->palette() : Widget->palette();
      const double Ratio = Contrast(P.color(QPalette::Text), P.color(QPalette::Base));
      if (Ratio < kReadable)
        Unreadable << QStringLiteral("%1: %2 on %3, %4:1")
                          .arg(Name, P.color(QPalette::Text).name(), P.color(QPalette::Base).name())
                          .arg(Ratio, 0, 'f', 1);
    }
    QVERIFY2(Unreadable.isEmpty(), qPrintable(Unreadable.join(QStringLiteral("; "))));
    // The XML preview goes with the palette instead of a bright box in a dark window, and
    // every colour of its tags, attributes and values stands out from its background.
    const QColor XmlBase = Xml->viewport()->palette().color(QPalette::Base);
    QVERIFY2(Contrast(XmlBase, Palette.color(QPalette::Base)) < 1.5, qPrintable(XmlBase.name()));
    int Formats = 0;
    for (QTextBlock Block = Xml->document()->firstBlock(); Block.isValid(); Block = Block.next())
      for (const QTextLayout::FormatRange& Range : Block.layout()->formats()) {
        ++Formats;
        const QColor Colour = Range.format.foreground().color();
        QVERIFY2(Contrast(Colour, XmlBase) >= 3.0,
                 qPrintable(QStringLiteral("%1 on %2").arg(Colour.name(), XmlBase.name())));
      }
    QVERIFY(Formats > 0);
  }

  // Selected bytes in the hex view: their text stands out from the selection's colour.
  void SelectedHexReads_data() { TextStaysReadable_data(); }
  void SelectedHexReads() {
    QFETCH(QPalette, Palette);
    QApplication::setPalette(Palette);
    THexView Hex;
    Hex.setPalette(Named<QPlainTextEdit>(TFormTolvane(Fixture->Home), "Rich1")->palette());
    Hex.resize(600, 200);
    const std::string Bytes = "Hail, Conan";
    Hex.SetSource(Bytes.size(), [&](uint64_t At, unsigned char* Out, size_t Count) {
      const size_t Got = std::min(Count, Bytes.size() - static_cast<size_t>(At));
      std::memcpy(Out, Bytes.data() + At, Got);
      return Got;
    });
    Hex.SetSelection(0, Bytes.size() - 1);
    const QImage Shot = Hex.viewport()->grab().toImage();
    const QColor Highlight = Hex.palette().color(QPalette::Highlight);
    double Best = 1;
    int Marked = 0;
    auto Marks = [&](int X, int Y) {
      return X >= 0 && X < Shot.width() && Shot.pixelColor(X, Y) == Highlight;
    };
    // A glyph's pixel inside the selection has highlight close by on both sides; the gaps
    // between the bytes are wider than that.
    for (int Y = 0; Y < Shot.height(); ++Y)
      for (int X = 0; X < Shot.width(); ++X) {
        if (Marks(X, Y)) {
          ++Marked;
          continue;
        }
        if ((Marks(X - 1, Y) || Marks(X - 2, Y)) && (Marks(X + 1, Y) || Marks(X + 2, Y)))
          Best = std::max(Best, Contrast(Shot.pixelColor(X, Y), Highlight));
      }
    QVERIFY(Marked > 0);
    QVERIFY2(Best >= 3.0, qPrintable(QString::number(Best)));
  }
};

QTEST_MAIN(TPaletteTest)
#include "PaletteTest.moc"

// The progress panel's controls: the gauge's arithmetic, its range rules and its painted
// split; the bevel's frame.

#include "controls/NewBevel.h"
#include "controls/NewGauge.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

const QColor kBar(0, 0, 128);
const QColor kBack(255, 255, 255);

// The gauge painted into an image of its size.
QImage Painted(QWidget& Widget) {
  QImage Image(Widget.size(), QImage::Format_RGB32);
  Image.fill(Qt::magenta);
  Widget.render(&Image);
  return Image;
}

} // namespace

class TControlsTest : public QObject {
  Q_OBJECT
private slots:
  void MulDivRoundsHalvesAwayFromZero() {
    QCOMPARE(MulDiv(357, 50, 100), 179); // 178.5
    QCOMPARE(MulDiv(100, 2, 3), 67);
    QCOMPARE(MulDiv(100, 1, 3), 33);
    QCOMPARE(MulDiv(-357, 50, 100), -179);
    QCOMPARE(MulDiv(5, 1, 0), -1);
    QCOMPARE(MulDiv(2147483647, 2147483647, 2147483647), 2147483647); // 64-bit product
  }

  void TextAndFilledWidth_data() {
    QTest::addColumn<int>("Min");
    QTest::addColumn<int>("Max");
    QTest::addColumn<int>("Progress");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<int>("Filled"); // of 357 pixels
    QTest::newRow("half") << 0 << 100 << 50 << "50 %" << 179;
    QTest::newRow("two thirds") << 0 << 3 << 2 << "67 %" << 238;
    QTest::newRow("one third") << 0 << 3 << 1 << "33 %" << 119;
    QTest::newRow("empty range") << 0 << 0 << 0 << "0 %" << 0;
    QTest::newRow("full") << 0 << 10000 << 10000 << "100 %" << 357;
    QTest::newRow("offset range") << -50 << 50 << 0 << "50 %" << 179;
    QTest::newRow("widest range") << -2147483647 << 2147483647 << 0 << "50 %" << 179;
  }
  void TextAndFilledWidth() {
    QFETCH(int, Min);
    QFETCH(int, Max);
    QFETCH(int, Progress);
    QFETCH(QString, Text);
    QFETCH(int, Filled);
    TNewGauge Gauge;
    Gauge.SetMaxValue(Max);
    Gauge.SetMinValue(Min);
    Gauge.SetProgress(Progress);
    QCOMPARE(Gauge.PercentText(), Text);
    QCOMPARE(Gauge.FilledWidth(357), Filled);
  }

  void ProgressIsClampedAndBoundsMovePosition() {
    TNewGauge Gauge;
    QCOMPARE(Gauge.MinValue(), 0);
    QCOMPARE(Gauge.MaxValue(), 100);
    Gauge.SetProgress(-5);
    QCOMPARE(Gauge.Progress(), 0);
    Gauge.SetProgress(1000);
    QCOMPARE(Gauge.Progress(), 100);
    Gauge.SetProgress(50);
    Gauge.SetMaxValue(10);
    QCOMPARE(Gauge.Progress(), 10);
    Gauge.SetMaxValue(30);
    Gauge.SetMinValue(20);
    QCOMPARE(Gauge.Progress(), 20);
    Gauge.SetMinValue(30); // equal to the maximum is allowed
    QCOMPARE(Gauge.PercentText(), QStringLiteral("0 %"));
  }

  void CrossingBoundsFailAndChangeNothing() {
    TNewGauge Gauge;
    Gauge.SetProgress(40);
    try {
      Gauge.SetMaxValue(-1);
      QFAIL("no error");
    } catch (const EInvalidOperation& Error) {
      QCOMPARE(QString::fromLatin1(Error.what()),
               QStringLiteral("Value must be between 1 and 2147483647"));
    }
    try {
      Gauge.SetMinValue(101);
      QFAIL("no error");
    } catch (const EInvalidOperation& Error) {
      QCOMPARE(QString::fromLatin1(Error.what()),
               QStringLiteral("Value must be between -2147483647 and 99"));
    }
    QCOMPARE(Gauge.MinValue(), 0);
    QCOMPARE(Gauge.MaxValue(), 100);
    QCOMPARE(Gauge.Progress(), 40);
  }

  // The bar ends exactly at X, and the text over each part is drawn in the other part's colour.
  void PaintSplitsBarAndTextAtTheEdge() {
    TNewGauge Gauge;
    Gauge.resize(361, 17);
    Gauge.SetForeColor(kBar);
    Gauge.SetBackColor(kBack);
    QFont Font(QStringLiteral("DejaVu Sans"));
    Font.setPixelSize(11);
    Font.setStyleStrategy(QFont::NoAntialias);
    Gauge.setFont(Font);
    Gauge.SetProgress(50);
    const QImage Image = Painted(Gauge);
    const int X = 2 + 179; // first pixel right of the bar, in the control

    QCOMPARE(QColor(Image.pixel(2, 2)), kBar);     // top-left inside the frame
    QCOMPARE(QColor(Image.pixel(X - 1, 2)), kBar); // last bar column
    QCOMPARE(QColor(Image.pixel(X, 2)), kBack);    // first empty column
    QCOMPARE(QColor(Image.pixel(358, 14)), kBack); // bottom-right inside the frame
    // Inside the frame every pixel is bar or background colour, and on each side of the edge
    // the text shows in the other colour.
    int BackInBar = 0, BarInBack = 0;
    for (int Y = 2; Y < 15; ++Y)
      for (int Px = 2; Px < 359; ++Px) {
        const QColor C(Image.pixel(Px, Y));
        QVERIFY2(C == kBar || C == kBack, qPrintable(QStringLiteral("pixel %1,%2").arg(Px).arg(Y)));
        if (Px < X && C == kBack)
          ++BackInBar;
        if (Px >= X && C == kBar)
          ++BarInBack;
      }
    QVERIFY(BackInBar > 5);
    QVERIFY(BarInBack > 5);

    Gauge.SetShowText(false);
    const QImage Bare = Painted(Gauge);
    for (int Px = 2; Px < 359; ++Px)
      QCOMPARE(QColor(Bare.pixel(Px, 8)), Px < X ? kBar : kBack);
  }

  void SmallGaugeShowsOnlyItsFrame() {
    TNewGauge Gauge;
    Gauge.SetForeColor(kBar);
    Gauge.SetProgress(100);
    Gauge.resize(4, 4);
    const QImage Image = Painted(Gauge);
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 4; ++X)
        QVERIFY(QColor(Image.pixel(X, Y)) != kBar);
  }

  void EdgeStylesUseTheirClassicValues() {
    const unsigned Expected[6][2] = {{5, 15}, {10, 15}, {5, 4111}, {10, 4111}, {4, 15}, {2, 15}};
    for (int Style = 0; Style < 6; ++Style) {
      const TNewDrawEdgeParams P = DrawEdgeParams(static_cast<TNewDrawEdgeStyle>(Style));
      QCOMPARE(P.Edge, Expected[Style][0]);
      QCOMPARE(P.Flags, Expected[Style][1]);
    }
  }

  // A raised frame: light top-left, dark bottom-right, the inside untouched.
  void BevelDrawsOnlyItsFrame() {
    QWidget Parent;
    QPalette P = Parent.palette();
    P.setColor(QPalette::Window, QColor(10, 200, 10));
    P.setColor(QPalette::Light, QColor(255, 255, 255));
    P.setColor(QPalette::Midlight, QColor(220, 220, 220));
    P.setColor(QPalette::Dark, QColor(128, 128, 128));
    P.setColor(QPalette::Shadow, QColor(0, 0, 0));
    Parent.setPalette(P);
    Parent.setAutoFillBackground(true);
    Parent.resize(40, 30);
    auto* Bevel = new TNewBevel(&Parent);
    QCOMPARE(Bevel->Style(), TNewDrawEdgeStyle::deSunken);
    QCOMPARE(Bevel->size(), QSize(100, 100));
    Bevel->SetStyle(TNewDrawEdgeStyle::deRaised);
    Bevel->setGeometry(0, 0, 40, 30);
    const QImage Image = Painted(Parent);
    QCOMPARE(QColor(Image.pixel(0, 0)), QColor(220, 220, 220)); // outer top-left: 3-D light
    QCOMPARE(QColor(Image.pixel(1, 1)), QColor(255, 255, 255)); // inner top-left: highlight
    QCOMPARE(QColor(Image.pixel(39, 29)), QColor(0, 0, 0));     // outer bottom-right
    QCOMPARE(QColor(Image.pixel(38, 28)), QColor(128, 128, 128));
    QCOMPARE(QColor(Image.pixel(39, 0)), QColor(0, 0, 0)); // the corner belongs to the right line
    QCOMPARE(QColor(Image.pixel(20, 15)), QColor(10, 200, 10)); // the parent shows inside

    Bevel->SetStyle(TNewDrawEdgeStyle::deThinSunken);
    const QImage Thin = Painted(Parent);
    QCOMPARE(QColor(Thin.pixel(0, 0)), QColor(128, 128, 128));
    QCOMPARE(QColor(Thin.pixel(1, 1)), QColor(10, 200, 10)); // one pixel only
    QCOMPARE(QColor(Thin.pixel(39, 29)), QColor(255, 255, 255));
  }
};

QTEST_MAIN(TControlsTest)
#include "ControlsTest.moc"

// The preview pane in the real window on the demo archive: each kind of chunk gets its
// preview, the hex view reads only what it shows and goes to an offset and copies bytes, and a
// chunk whose data file is gone says so.

#include "tests/app/AppTestSupport.h"
#include "catalogue/ChunkCache.h"
#include "app/ChunkListModel.h"
#include "tests/builder/DemoArchive.h"
#include "preview/HexRows.h"
#include "app/HexView.h"
#include "app/ImagePreview.h"
#include "tests/builder/PictureBombs.h"
#include "app/PreviewPane.h"
#include "catalogue/RdbFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

class TPreviewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TFixture> Fixture;
  std::unique_ptr<TFormTolvane> Form;

  void Open() {
    Form = std::make_unique<TFormTolvane>(Fixture->Home);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
  }


  // Chooses Ident and clicks the list's first row: the row is probed and previewed.
  void ShowFirstChunkOf(uint32_t Ident) {
    ChooseIdent(*Form, Ident);
    QTreeView* View = Named<QTreeView>(*Form, "Chunk_ListView");
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {},
                      View->visualRect(Form->Chunks().Model().index(0, 1)).center());
  }

  // A chunk's content as text with its line breaks, read from its data file.
  QString ContentText(const TChunkEntry& Entry) const {
    const TBytes Stored = ReadFileBytes(RdbFileName(Fixture->Rdb, Entry.FileNumber));
    const TFileRange Content = ContentRange(Entry);
    QString Text = QString::fromUtf8(reinterpret_cast<const char*>(Stored.data()) + Content.Start,
                                     static_cast<qsizetype>(Content.Count));
    if (Text.startsWith(QChar(0xFEFF)))
      Text.remove(0, 1);
    return Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }

  QWidget* PreviewPage() const {
    return Named<QStackedWidget>(*Form, "Preview_Stack")->currentWidget();
  }
  TChunkEntry FirstEntry() const {
    return Form->Session()
        .Catalogue.ChunkEntries[static_cast<size_t>(Form->Chunks().Model().EntryIndex(0))];
  }

private slots:
  void init() {
    Fixture = std::make_unique<TFixture>("preview");
    QVERIFY(WriteDemoInstallation(Fixture->Home, Fixture->Rdb, TestPayload).Written);
    WriteChunkCache(Fixture->Home + kChunkCacheName,
                    MakeDemoArchive(TestPayload).Archive.DataScanEntries());
  }

  void cleanup() {
    Form.reset();
    Fixture.reset();
  }

  void EachKindGetsItsPreview() {
    Open();
    auto* Image = Named<TImagePreview>(*Form, "Image_Preview");
    const struct {
      uint32_t Ident;
      const char* Page;
      const char* Info; // how the image line begins
    } Cases[] = {
        {kDemoIdentGuiImages, "Image_Preview", "Image  "},
        {kDemoIdentPhotos, "Image_Preview", "Image  "},
        {kDemoIdentTextures, "Image_Preview", "DXT"},
        {kDemoIdentDdsFiles, "Image_Preview", "DXT"},
        {kDemoIdentSounds, "SoundPreview", nullptr},
        {kDemoIdentVoices, "SoundPreview", nullptr},
        {kDemoIdentXml, "Preview_Text", nullptr},
        {kDemoIdentScripts, "Preview_Text", nullptr},
    };
    for (const auto& Case : Cases) {
      ShowFirstChunkOf(Case.Ident);
      QCOMPARE(PreviewPage()->objectName(), QString::fromLatin1(Case.Page));
      if (QString::fromLatin1(Case.Page) == "SoundPreview") {
        QVERIFY2(Named<QLabel>(*Form, "Sound_Time")->text().startsWith("0:00.0 / 0:"),
                 qPrintable(Named<QLabel>(*Form, "Sound_Time")->text()));
      } else if (Case.Info) {
        QTRY_VERIFY(!Image->Decoding());
        QVERIFY2(!Image->Picture().isNull(),
                 qPrintable(Named<QLabel>(*Form, "Image_Info")->text()));
        QVERIFY2(Named<QLabel>(*Form, "Image_Info")->text().startsWith(Case.Info),
                 qPrintable(Named<QLabel>(*Form, "Image_Info")->text()));
      } else {
        // XML as its content, lines and all, coloured; other text as the classic viewer has it.
        auto* Text = Named<QPlainTextEdit>(*Form, "Preview_Text");
        if (Case.Ident == kDemoIdentXml) {
          QTRY_VERIFY(!Text->toPlainText().isEmpty());
          QCOMPARE(Text->toPlainText(), ContentText(FirstEntry()));
        } else {
          QCOMPARE(Text->toPlainText(), Named<QPlainTextEdit>(*Form, "Rich1")->toPlainText());
        }
        const bool Coloured = !Text->document()->firstBlock().layout()->formats().isEmpty();
        QCOMPARE(Coloured, Case.Ident == kDemoIdentXml);
      }
      // The hex view holds the chunk's stored bytes, all of them and no more.
      const uint32_t Size = FirstEntry().Size;
      QCOMPARE(Named<THexView>(*Form, "Hex_View")->Size(), uint64_t{Size});
    }
  }

  void TheHexViewReadsAScreenfulGoesToAnOffsetAndCopies() {
    Open();
    ShowFirstChunkOf(kDemoIdentTextures);
    auto* Tabs = Named<QTabWidget>(*Form, "Preview_Tabs");
    auto* Hex = Named<THexView>(*Form, "Hex_View");
    Tabs->setCurrentWidget(Hex);
    QTRY_VERIFY(Hex->BytesReadByLastPaint() > 0);
    const uint64_t Screen = static_cast<uint64_t>(Hex->viewport()->height()) + 64;
    QVERIFY(Hex->BytesReadByLastPaint() <
            std::min<uint64_t>(Hex->Size(), Screen * kHexBytesPerRow));

    Hex->AskOffset = [](QWidget*) { return QStringLiteral("$40"); };
    Hex->setFocus();
    QTest::keyClick(Hex, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(Hex->Selection(), (std::pair<uint64_t, uint64_t>{0x40, 0x40}));
    Hex->SetSelection(0, 3);
    QTest::keyClick(Hex, Qt::Key_C, Qt::ControlModifier);
    // The first four stored bytes of a texture chunk: its "FCTX" tag, or an embedded header.
    const TBytes Stored = ReadFileBytes(RdbFileName(Fixture->Rdb, FirstEntry().FileNumber));
    const uint32_t Start = FirstEntry().Offset;
    QCOMPARE(QApplication::clipboard()->text().toStdString(),
             HexBytesText(std::span(Stored).subspan(Start, 4)));
  }

  // JPEG goes through the core's decoder: a picture of too many scans is refused with its
  // reason, one declaring more pixels than the limit too, and a good one still shows.
  void JpegBombsAreRefusedWithTheirReason_data() {
    QTest::addColumn<QByteArray>("Jpeg");
    QTest::addColumn<QString>("Info");
    const auto Of = [](const TBytes& Bytes) {
      return QByteArray(reinterpret_cast<const char*>(Bytes.data()),
                        static_cast<qsizetype>(Bytes.size()));
    };
    QTest::newRow("10000 scans")
        << Of(JpegDeclaring(64, 64, 10000))
        << QStringLiteral("Image  The JPEG picture could not be read: the picture has more than "
                          "100 scans");
    QTest::newRow("16384 x 8192")
        << Of(JpegDeclaring(16384, 8192))
        << QStringLiteral("Image  The JPEG picture could not be read: the picture is too large "
                          "(16384 x 8192)");
    QTest::newRow("a photo") << Of(TestPayload(kPayloadSmallJpeg)) << QStringLiteral("Image  ");
  }
  void JpegBombsAreRefusedWithTheirReason() {
    QFETCH(QByteArray, Jpeg);
    QFETCH(QString, Info);
    TImagePreview Preview;
    Preview.resize(200, 200);
    QSignalSpy Shown(&Preview, &TImagePreview::Shown);
    Preview.ShowPicture(std::vector<unsigned char>(Jpeg.begin(), Jpeg.end()));
    QVERIFY(Shown.wait(20000));
    const QString Text = Preview.findChild<QLabel*>(QStringLiteral("Image_Info"))->text();
    const bool Good = Info == QStringLiteral("Image  ");
    QVERIFY2(Good ? Text.startsWith(Info) : Text == Info, qPrintable(Text));
    QCOMPARE(Preview.Picture().isNull(), !Good);
  }

  // Another ident leaves no row selected: every tab is empty, whatever the last chunk was.
  void AnotherIdentEmptiesThePreview() {
    Open();
    auto* Image = Named<TImagePreview>(*Form, "Image_Preview");
    for (uint32_t Shown : {kDemoIdentTextures, kDemoIdentXml}) {
      ShowFirstChunkOf(Shown);
      QTRY_VERIFY(!Image->Decoding());
      QVERIFY(!Named<QPlainTextEdit>(*Form, "Rich1")->toPlainText().isEmpty());
      QVERIFY(Named<THexView>(*Form, "Hex_View")->Size() > 0);
      ChooseIdent(*Form, kDemoIdentSounds);
      QCOMPARE(Form->Chunks().SelectedCount(), 0);
      QCOMPARE(PreviewPage()->objectName(), QStringLiteral("Preview_Message"));
      QVERIFY(Image->Picture().isNull());
      QVERIFY(Named<QPlainTextEdit>(*Form, "Preview_Text")->toPlainText().isEmpty());
      QVERIFY(Named<QPlainTextEdit>(*Form, "Rich1")->toPlainText().isEmpty());
      QCOMPARE(Named<THexView>(*Form, "Hex_View")->Size(), uint64_t{0});
    }
  }

  // A list filled for another ident starts at its top, wherever the last one was scrolled.
  void AnotherIdentsListStartsAtItsTop() {
    Open();
    QTreeView* View = Named<QTreeView>(*Form, "Chunk_ListView");
    ChooseIdent(*Form, kDemoIdentScripts); // 300 rows: more than a screenful
    View->scrollToBottom();
    QVERIFY(View->verticalScrollBar()->value() > 0);
    ChooseIdent(*Form, kDemoIdentTextures); // 150 rows
    QVERIFY(View->verticalScrollBar()->maximum() > 0);
    QCOMPARE(View->verticalScrollBar()->value(), 0);
  }

  // The line names the size of the level shown, not only level 0's.
  void TheTextureLineTellsTheLevelsSize() {
    Open();
    auto* Image = Named<TImagePreview>(*Form, "Image_Preview");
    ShowFirstChunkOf(kDemoIdentTextures);
    QTRY_VERIFY(!Image->Decoding());
    const QSize Top = Image->Picture().size();
    auto* Level = Named<QSpinBox>(*Form, "Texture_Level");
    QVERIFY(Level->maximum() >= 3);
    Level->setValue(3);
    QTRY_VERIFY(!Image->Decoding());
    const QSize Third = Image->Picture().size();
    QCOMPARE(Third, QSize(std::max(1, Top.width() >> 3), std::max(1, Top.height() >> 3)));
    const QString Info = Named<QLabel>(*Form, "Image_Info")->text();
    QVERIFY2(Info.contains(QStringLiteral("%1 x %2").arg(Top.width()).arg(Top.height())),
             qPrintable(Info));
    QVERIFY2(
        Info.endsWith(QStringLiteral("level 3: %1 x %2").arg(Third.width()).arg(Third.height())),
        qPrintable(Info));
  }

  // A small picture: Fit enlarges it with its pixels as squares (no colour but its own), and
  // its transparent half shows a checkerboard, not the pane's grey.
  void FitEnlargesSmallPicturesAndTransparencyShowsAsACheckerboard() {
    QImage Small(32, 32, QImage::Format_ARGB32);
    Small.fill(Qt::transparent);
    for (int Y = 0; Y < 32; ++Y)
      for (int X = 0; X < 16; ++X)
        Small.setPixelColor(X, Y, (X + Y) % 2 ? QColor(200, 30, 30) : QColor(30, 30, 200));
    QByteArray Png;
    QBuffer Out(&Png);
    QVERIFY(Out.open(QIODevice::WriteOnly) && Small.save(&Out, "PNG"));
    TImagePreview Preview;
    Preview.resize(420, 420);
    Preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Preview));
    QSignalSpy Shown(&Preview, &TImagePreview::Shown);
    Preview.ShowPicture(std::vector<unsigned char>(Png.begin(), Png.end()));
    QVERIFY(Shown.wait(20000));
    QVERIFY2(Preview.Zoom() >= 8, qPrintable(QString::number(Preview.Zoom())));
    const QImage Canvas =
        Preview.findChild<QLabel*>(QStringLiteral("Image_Canvas"))->pixmap().toImage();
    QVERIFY(Canvas.width() >= 8 * 32);
    const QSet<QRgb> Own = {QColor(200, 30, 30).rgb(), QColor(30, 30, 200).rgb()};
    QSet<QRgb> Left, Right;
    for (int Y = 0; Y < Canvas.height(); ++Y)
      for (int X = 0; X < Canvas.width(); ++X)
        // Away from the middle, where rounding of the scale decides a column's side.
        if (X < Canvas.width() * 15 / 32)
          Left.insert(Canvas.pixel(X, Y) | 0xFF000000u);
        else if (X >= Canvas.width() * 17 / 32)
          Right.insert(Canvas.pixel(X, Y) | 0xFF000000u);
    QCOMPARE(Left, Own);
    QCOMPARE(Right.size(), 2); // two squares' greys
    QVERIFY(!Right.contains(Preview.palette().color(QPalette::Window).rgb()));
  }

  // XML beyond the preview's limit: its first part with its lines, then why the rest is not
  // there; the Text tab keeps the classic viewer's text, dots and all.
  void AnXmlChunkShowsItsLinesAndSaysWhenItIsCut() {
    Open();
    auto* Pane = Named<TPreviewPane>(*Form, "Preview_Tabs");
    auto* Text = Named<QPlainTextEdit>(*Form, "Preview_Text");
    ShowFirstChunkOf(kDemoIdentXml);
    QTRY_VERIFY(!Text->toPlainText().isEmpty());
    const QString Whole = ContentText(FirstEntry());
    QVERIFY(Whole.count(QLatin1Char('\n')) >= 2);
    QCOMPARE(Text->toPlainText(), Whole);
    QVERIFY(Text->document()->blockCount() > 2);
    QVERIFY(Named<QPlainTextEdit>(*Form, "Rich1")->toPlainText().contains(QStringLiteral("..")));

    Pane->XmlLimit = 20;
    ChooseIdent(*Form, kDemoIdentSounds); // away and back: the chunk is shown anew
    ShowFirstChunkOf(kDemoIdentXml);
    QTRY_VERIFY(!Text->toPlainText().isEmpty());
    const QString Cut = Text->toPlainText();
    QVERIFY2(Cut.startsWith(Whole.left(10)), qPrintable(Cut));
    const QString Said = QStringLiteral("[Cut for size: the first 20 of %1 bytes are shown. Dump "
                                        "Chunks writes the whole file.]")
                             .arg(QString::number(ContentRange(FirstEntry()).Count));
    QVERIFY2(Cut.endsWith(Said), qPrintable(Cut));
  }

  void AChunkWhoseDataFileIsGoneSaysSo() {
    fs::remove(RdbFileName(Fixture->Rdb, 0));
    Open();
    ShowFirstChunkOf(kDemoIdentTextures); // in the first data file
    QCOMPARE(FirstEntry().FileNumber, uint8_t{0});
    QCOMPARE(PreviewPage()->objectName(), QStringLiteral("Preview_Message"));
    QCOMPARE(Named<QLabel>(*Form, "Preview_Message")->text(),
             QStringLiteral("Unable to open RDB File"));
    QCOMPARE(Named<THexView>(*Form, "Hex_View")->Size(), uint64_t{0});
  }
};

QTEST_MAIN(TPreviewTest)
#include "PreviewTest.moc"

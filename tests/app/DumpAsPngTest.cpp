// "Dump as PNG" in the real window: the item in the Dump menu beside "Dump Chunks", and the
// selected rows written as PNG files (pictures) and content dumps (the rest) in busy mode.

#include "app/ChunkListModel.h"
#include "app/ImagePreview.h"
#include "catalogue/ChunkCache.h"
#include "export/PictureCodec.h"
#include "export/PngExport.h"
#include "extract/ChunkDump.h"
#include "preview/TexturePixels.h"
#include "support/QeFuncLib.h"
#include "tests/app/AppTestSupport.h"
#include "tests/export/PillowPixels.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTextureIdent = 1000001;

// The PNG file the export must write for a DDS file: its level 0 as the preview decodes it.
TBytes PngOfDds(const TBytes& Dds) {
  const auto Texture = TDdsTexture::Read(Dds);
  if (!Texture)
    qFatal("the payload is no texture");
  return EncodePng(*Texture->DecodeLevel(0)).value_or(TBytes{});
}

} // namespace

class TDumpAsPngTest : public QObject {
  Q_OBJECT

private slots:
  void TheItemSitsBesideDumpChunks() {
    TFixture Fixture("png-menu");
    TFormTolvane Form(Fixture.Home);
    const QList<QAction*> Items = Named<QMenu>(Form, "Dump1")->actions();
    const auto At = Items.indexOf(Item(Form, "DumpAsPng1"));
    QVERIFY(At > 0);
    QCOMPARE(Items[At - 1], Item(Form, "DumpChunks1"));
    QCOMPARE(Item(Form, "DumpAsPng1")->text(), QStringLiteral("Dump as &PNG"));
    QVERIFY(Form.BusyItems().contains(Item(Form, "DumpAsPng1")));
  }

  // Two of three rows selected, one never probed: a game texture and an Ogg chunk. The texture
  // becomes the PNG of its pixels, the Ogg chunk its content; the third row is left alone.
  void DumpsTheSelection() {
    TFixture Fixture("png-dump");
    const TBytes Dds = TestPayload(kPayloadDxt5);
    const TBytes Ogg = TestPayload(kPayloadOgg);
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kTextureIdent, 1, FctxFromDds(Dds));
    Archive.AddChunk(0, kTextureIdent, 2, Ogg);
    Archive.AddChunk(0, kTextureIdent, 3, FctxFromDds(TestPayload(kPayloadDxt1)));
    Archive.WriteRdbFolder(Fixture.Rdb);
    Fixture.WriteConfig({{"General", "RdbFolder", Fixture.Rdb}});
    WriteIdentsList(Fixture.Home + "idents.lst", {{kTextureIdent, "Textures"}});
    WriteFileNameTable(Fixture.Home + kFileNameTableName,
                       {TNameGroup(kTextureIdent, {{1, "sky_0001.dds"}})});
    TChunkEntryTable Entries = Archive.DataScanEntries();
    WriteChunkCache(Fixture.Home + kChunkCacheName, Entries);

    TFormTolvane Form(Fixture.Home);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QTreeView* List = Named<QTreeView>(Form, "Chunk_ListView");
    QCOMPARE(List->model()->rowCount(), 3);
    List->selectionModel()->select(List->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    List->selectionModel()->select(List->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Item(Form, "DumpAsPng1")->trigger();

    const std::string Folder = Fixture.Home + "Dumps/1000001 - Textures/";
    const std::string Png = "1 - $" + IntToHex(Entries[0].Offset, 8) + " - sky_0001.dds.png";
    const std::string Sound = "2 - $" + IntToHex(Entries[1].Offset, 8) + ".ogg";
    std::vector<std::string> Names;
    for (const auto& File : fs::directory_iterator(Folder))
      Names.push_back(File.path().filename().string());
    std::sort(Names.begin(), Names.end());
    QCOMPARE(Names, (std::vector<std::string>{Png, Sound}));
    QCOMPARE(ReadFileBytes(Folder + Png), PngOfDds(Dds));
    QCOMPARE(ReadFileBytes(Folder + Sound), Ogg);
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(),
             QStringLiteral("Saved: 1 PNG file, 1 other dump"));
    QVERIFY(!Form.BusyHost().IsBusy());
    QVERIFY2(IsProbed(Form.Session().Catalogue.ChunkEntries[1]), "probed on the way");
  }

  // Each kind of picture, shown in the window and then dumped as PNG on its own: the file holds
  // the very pixels the window shows, as Pillow reads them. A game texture, a stored DDS file
  // with transparent coloured pixels, a PNG with soft alpha and a JPEG.
  void TheWindowShowsThePixelsThatDumpAsPngWrites() {
    if (!PillowAvailable())
      QSKIP(kNoPillow);
    QImage Soft(23, 17, QImage::Format_RGBA8888);
    for (int Y = 0; Y < Soft.height(); ++Y)
      for (int X = 0; X < Soft.width(); ++X)
        Soft.setPixelColor(X, Y, QColor(X * 11, 255 - Y * 13, (X * Y) % 256, (X + Y) * 6));
    QByteArray Png;
    QBuffer Out(&Png);
    QVERIFY(Out.open(QIODevice::WriteOnly) && Soft.save(&Out, "PNG"));

    TFixture Fixture("png-window");
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kTextureIdent, 1, FctxFromDds(TestPayload(kPayloadDxt1)), true);
    Archive.AddChunk(0, kTextureIdent, 2, TransparentRedDxt5());
    Archive.AddChunk(0, kTextureIdent, 3, TBytes(Png.begin(), Png.end()));
    Archive.AddChunk(0, kTextureIdent, 4, TestPayload(kPayloadJfif), true);
    Archive.WriteRdbFolder(Fixture.Rdb);
    Fixture.WriteConfig({{"General", "RdbFolder", Fixture.Rdb}});
    WriteIdentsList(Fixture.Home + "idents.lst", {{kTextureIdent, "Textures"}});
    WriteChunkCache(Fixture.Home + kChunkCacheName, Archive.DataScanEntries());

    TFormTolvane Form(Fixture.Home);
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QTreeView* List = Named<QTreeView>(Form, "Chunk_ListView");
    auto* Image = Named<TImagePreview>(Form, "Image_Preview");
    TTempFolder Temp("png-window-pillow");
    QCOMPARE(List->model()->rowCount(), 4);
    for (int Row = 0; Row < 4; ++Row) {
      // The row alone selected: probed and shown.
      QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                        List->visualRect(List->model()->index(Row, 1)).center());
      QTRY_VERIFY(!Image->Decoding());
      const QImage Shown = Image->Picture().convertToFormat(QImage::Format_RGBA8888);
      QVERIFY2(!Shown.isNull(), qPrintable(Named<QLabel>(Form, "Image_Info")->text()));
      Item(Form, "DumpAsPng1")->trigger();
      const int32_t Index = Form.Chunks().Model().EntryIndex(Row);
      const TChunkEntry& Entry = Form.Session().Catalogue.ChunkEntries[static_cast<size_t>(Index)];
      const std::string Path = Fixture.Home + "Dumps/1000001 - Textures/" + PngFileName(Entry, "");
      const TPillowPicture Read = PillowPicture(Temp, Path);
      QVERIFY2(Read.Read, Read.Output.c_str());
      QCOMPARE(Read.Format, std::string("PNG"));
      QCOMPARE(QSize(static_cast<int>(Read.Width), static_cast<int>(Read.Height)), Shown.size());
      TBytes Pixels;
      for (int Y = 0; Y < Shown.height(); ++Y)
        Pixels.insert(Pixels.end(), Shown.constScanLine(Y),
                      Shown.constScanLine(Y) + Shown.width() * 4);
      QVERIFY2(Pixels == Read.Rgba, qPrintable(QStringLiteral("row %1").arg(Row)));
    }
  }
};

QTEST_MAIN(TDumpAsPngTest)
#include "DumpAsPngTest.moc"

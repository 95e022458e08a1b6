// Settings: config.ini read at start-up and written on close.

#include "tests/app/AppTestSupport.h"
#include "app/ChunkListModel.h"
#include "app/FontColor.h"
#include "app/FormTolvane.h"
#include "app/Gallery.h"
#include "catalogue/RdbFolder.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

// Drives the real main window on a home folder made for the test, then compares what the widgets
// show with what config.ini holds once the window has closed. Settings take effect in two steps:
// the constructor applies options, fonts and the window's placement, and ShowAsStored brings the
// window up in its stored state, after which the pane widths can be measured. Closing writes the
// values back, so the file is checked only after close. Inner blocks end one window before the
// next starts on the same folder. The last test calls the colour and font conversions directly,
// without a window.
class TSettingsTest : public QObject {
  Q_OBJECT
private slots:
  // One pass through load, change and save. The screen must hold the stored placement as it is, up
  // to 12 + 950 = 962 across and 34 + 400 = 434 down, because a placement that does not fit is
  // altered to suit the screen and the size and position checks would then differ.
  void StoredValuesAreAppliedAndWrittenBack() {
    TFixture Fixture("settings");
    // The folder is stored without its last character, the separator, so the load has to put it
    // back before the comparison with Fixture.Rdb can hold.
    Fixture.WriteConfig({{"General", "SortMethod", "-4"},
                         {"General", "IdentListWidth", "250"},
                         {"General", "EntryListViewWidth", "500"},
                         {"General", "EnableViewer", "0"},
                         {"General", "PreserveTextFormatting", "1"},
                         {"General", "IncludeHeader", "256"}, // low byte 0: unchecked
                         {"General", "ChunkListViewFont", "Verdana,9,bu,$0000FF"},
                         {"General", "RdbFolder", Fixture.Rdb.substr(0, Fixture.Rdb.size() - 1)},
                         // Not the designed 40, and above the least width of every style.
                         {"ColumnWidth", "0", "66"},
                         {"ColumnWidth", "7", "abc"},
                         {"Window", "Width", "950"},
                         {"Window", "Height", "400"},
                         {"Window", "Left", "12"},
                         {"Window", "Top", "34"},
                         {"Window", "State", "0"}});
    {
      TFormTolvane Form(Fixture.Home);
      QCOMPARE(Form.Chunks().Model().SortKey(), TSortKey::FromStored(-4));
      QVERIFY(!Item(Form, "EnableViewer1")->isChecked());
      QVERIFY(Item(Form, "PreserveTextFmt1")->isChecked());
      QVERIFY(!Item(Form, "IncludeHeader1")->isChecked());
      QCOMPARE(Form.Session().Files.RdbFolder, Fixture.Rdb); // one separator appended
      QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->font().family(),
               QStringLiteral("Verdana"));
      QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->font().pointSize(), 9);
      QVERIFY(Named<QTreeView>(Form, "Chunk_ListView")->font().bold());
      QVERIFY(Named<QTreeView>(Form, "Chunk_ListView")->font().underline());
      QVERIFY(!Named<QTreeView>(Form, "Chunk_ListView")->font().italic());
      // The stored colour $0000FF is ordered blue, green, red: the low byte FF is the red part,
      // which gives (255, 0, 0).
      QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->palette().color(QPalette::Text),
               QColor(255, 0, 0));
      QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->header()->sectionSize(0), 66);
      QCOMPARE(Form.size(), QSize(950, 400));
      QCOMPARE(Form.pos(), QPoint(12, 34));
      // The pane widths are compared only once the window is exposed, since the layout settles the
      // sizes of child widgets when the window is shown.
      Form.ShowAsStored();
      QVERIFY(QTest::qWaitForWindowExposed(&Form));
      QCOMPARE(Named<QListView>(Form, "Ident_List")->width(), 250);
      QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->width(), 500);
      // From here values are changed to something other than what was loaded, so the file can only
      // match if the closing window wrote its current state. The pane widths are left alone and
      // must survive the round trip as 250 and 500.
      Item(Form, "PreserveTextFmt1")->setChecked(false);
      Form.Chunks().Model().SortByKey(TSortKey::FromStored(3));
      Named<QTreeView>(Form, "Chunk_ListView")->header()->resizeSection(2, 77);
      Form.move(40, 50);
      QVERIFY(Form.close());
    }
    QCOMPARE(Fixture.Stored("General", "SortMethod"), std::string("3"));
    QCOMPARE(Fixture.Stored("General", "IdentListWidth"), std::string("250"));
    QCOMPARE(Fixture.Stored("General", "EntryListViewWidth"), std::string("500"));
    QCOMPARE(Fixture.Stored("General", "EnableViewer"), std::string("0"));
    QCOMPARE(Fixture.Stored("General", "PreserveTextFormatting"), std::string("0"));
    // The stored 256 comes back as 0: the state of the menu item is written, not the text that was
    // read.
    QCOMPARE(Fixture.Stored("General", "IncludeHeader"), std::string("0"));
    QCOMPARE(Fixture.Stored("General", "ChunkListViewFont"), std::string("Verdana,9,bu,$0000FF"));
    QCOMPARE(Fixture.Stored("General", "RdbFolder"), Fixture.Rdb);
    QCOMPARE(Fixture.Stored("ColumnWidth", "2"), std::string("77"));
    // Not a number: designed, and so it stays ("Filename" takes the spare width).
    QCOMPARE(Fixture.Stored("ColumnWidth", "7"), std::string("600"));
    QCOMPARE(Fixture.Stored("Window", "Width"), std::string("950"));
    QCOMPARE(Fixture.Stored("Window", "Left"), std::string("40"));
    QCOMPARE(Fixture.Stored("Window", "Top"), std::string("50"));
  }

  // The gallery's thumbnail size is kept once chosen; a config.ini where none was chosen gets
  // no key for it. Unknown sizes are the default's.
  void GallerySideIsKeptOnceChosen() {
    // Four windows run in turn on one folder: nothing chosen, 256 chosen, 256 restored and changed
    // back, then a stored size that is not on offer.
    TFixture Fixture("gallery-side");
    Fixture.WriteConfig({{"General", "EnableViewer", "1"}});
    const auto Side = [](TFormTolvane& Form) {
      return Named<QComboBox>(Form, "Gallery_Size")->currentText();
    };
    {
      TFormTolvane Form(Fixture.Home);
      QCOMPARE(Side(Form), QStringLiteral("128 px"));
      QVERIFY(Form.close());
    }
    // Stored answers "<missing>" for a key that is not in the file, which tells an absent key from
    // an empty value.
    QCOMPARE(Fixture.Stored("General", "GallerySide"), std::string("<missing>"));
    {
      TFormTolvane Form(Fixture.Home);
      Named<QComboBox>(Form, "Gallery_Size")->setCurrentIndex(2);
      QCOMPARE(Form.Chunks().Gallery().Side(), 256);
      QVERIFY(Form.close());
    }
    QCOMPARE(Fixture.Stored("General", "GallerySide"), std::string("256"));
    {
      TFormTolvane Form(Fixture.Home);
      QCOMPARE(Side(Form), QStringLiteral("256 px"));
      QCOMPARE(Form.Chunks().Gallery().Side(), 256);
      // Going back to the default counts as a choice too, so 128 is written below and the key does
      // not disappear again.
      Named<QComboBox>(Form, "Gallery_Size")->setCurrentIndex(1); // back to the default
      QVERIFY(Form.close());
    }
    QCOMPARE(Fixture.Stored("General", "GallerySide"), std::string("128"));
    Fixture.WriteConfig({{"General", "GallerySide", "100"}});
    TFormTolvane Form(Fixture.Home);
    QCOMPARE(Form.Chunks().Gallery().Side(), 128);
  }

  // A maximised close keeps the older normal placement; the next start restores it, then
  // maximises.
  void MaximisedCloseKeepsTheNormalPlacement() {
    // The window is first shown at its normal size and only then maximised, so there is a normal
    // placement to keep. The four numbers must come back unchanged, not replaced by the maximised
    // geometry.
    TFixture Fixture("maximised");
    Fixture.WriteConfig({{"Window", "Width", "800"},
                         {"Window", "Height", "450"},
                         {"Window", "Left", "21"},
                         {"Window", "Top", "22"}});
    {
      TFormTolvane Form(Fixture.Home);
      Form.ShowAsStored();
      QVERIFY(QTest::qWaitForWindowExposed(&Form));
      Form.showMaximized();
      // The window system may maximise the window some time after the call, so the state is
      // polled; closing earlier could store the wrong one.
      QTRY_VERIFY(Form.isMaximized());
      QVERIFY(Form.close());
    }
    QCOMPARE(Fixture.Stored("Window", "State"), std::string("2"));
    QCOMPARE(Fixture.Stored("Window", "Width"), std::string("800"));
    QCOMPARE(Fixture.Stored("Window", "Height"), std::string("450"));
    QCOMPARE(Fixture.Stored("Window", "Left"), std::string("21"));
    QCOMPARE(Fixture.Stored("Window", "Top"), std::string("22"));
    {
      TFormTolvane Form(Fixture.Home);
      QCOMPARE(Form.size(), QSize(800, 450));
      QCOMPARE(Form.pos(), QPoint(21, 22));
      Form.ShowAsStored();
      QTRY_VERIFY(Form.isMaximized());
      // While the window is maximised, size() would give the maximised size; normalGeometry()
      // gives the one it returns to.
      QCOMPARE(Form.normalGeometry().size(), QSize(800, 450));
    }
  }

  // With no config.ini and a window that goes straight to maximised, there is no earlier normal
  // placement to keep. State is therefore the one key in the section, and the next start is free
  // to use the designed placement.
  void FirstRunClosedMaximisedWritesOnlyTheState() {
    TFixture Fixture("firstmax");
    {
      TFormTolvane Form(Fixture.Home);
      Form.showMaximized();
      QTRY_VERIFY(Form.isMaximized());
      QVERIFY(Form.close());
    }
    QCOMPARE(Fixture.KeyCount("Window"), size_t(1));
    QCOMPARE(Fixture.Stored("Window", "State"), std::string("2"));
  }

  // Each value falls back by itself, without spoiling its neighbours. In the font ",12" the name
  // is absent and becomes Tahoma, yet the size 12 is still used; "abc" as a width gives 210; state
  // 7 shows a window that is neither maximised nor minimised.
  void UnusableValuesFallBack() {
    TFixture Fixture("fallback");
    Fixture.WriteConfig({{"General", "IdentListWidth", "abc"},
                         {"General", "RdbFolder", ""},
                         {"General", "ChunkListViewFont", ",12"},
                         {"Window", "State", "7"}});
    TFormTolvane Form(Fixture.Home);
    QCOMPARE(Form.Session().Files.RdbFolder, DefaultRdbFolder(QDir::homePath().toStdString()));
    QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->font().pointSize(), 12);
    QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->palette().color(QPalette::Text),
             QApplication::palette().color(QPalette::Text)); // window-text colour
    Form.ShowAsStored();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QVERIFY(!Form.isMaximized());
    QVERIFY(!Form.isMinimized());
    QCOMPARE(Named<QListView>(Form, "Ident_List")->width(), 210);
  }

  // The window goes away, so what could not be saved is told in a box as well.
  void ASaveThatFailsOnCloseIsTold() {
    // Mode 0444 leaves chunks.dat readable but refuses writing, so the failure comes when the
    // window saves. This needs an ordinary user account, as root is not held back by the mode
    // bits.
    TFixture Fixture("unsaved");
    const std::string Cache = Fixture.Home + "chunks.dat";
    WriteFileBytes(Cache, {});
    ::chmod(Cache.c_str(), 0444);
    // Declared outside the block so that it is in place when the window closes and can still be
    // read after the window is gone.
    TMessageBoxScript Boxes;
    {
      TFormTolvane Form(Fixture.Home);
      QVERIFY(Form.close());
      // close() does not destroy Form, so its label can still be read until the block ends.
      QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(),
               QString::fromStdString("Could not save \"" + Cache + "\": Permission denied"));
    }
    QCOMPARE(Boxes.Boxes.size(), size_t(1));
    QVERIFY(Boxes.Boxes[0].Text.starts_with("Could not save \"" + Cache + "\""));
    QVERIFY(Fixture.KeyCount("Window") > 0); // the settings were saved all the same
  }

  // A config.ini that cannot be read is not replaced by one holding only the window's keys, and
  // the close says so rather than dropping the settings without a word.
  void AConfigThatCannotBeReadIsLeftAndTold() {
    TFixture Fixture("unreadable");
    // A directory with the file's name can be neither read nor replaced as a file, whatever the
    // user's permissions, and gives a fixed system error text to compare.
    fs::create_directory(Fixture.Config());
    TMessageBoxScript Boxes;
    {
      TFormTolvane Form(Fixture.Home);
      QVERIFY(Form.close());
      QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(),
               QString::fromStdString("Could not save \"" + Fixture.Config() +
                                      "\": Is a directory, so it was left as it was"));
    }
    QCOMPARE(Boxes.Boxes.size(), size_t(1));
    QVERIFY(fs::is_directory(Fixture.Config()));
  }

  // A minimised close writes five keys, the state and the four of the placement, unlike a first
  // run closed maximised, which writes the state alone.
  void MinimisedStateIsRestored() {
    TFixture Fixture("minimised");
    Fixture.WriteConfig({{"Window", "State", "1"}});
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    QTRY_VERIFY(Form.isMinimized());
    QVERIFY(Form.close());
    QCOMPARE(Fixture.Stored("Window", "State"), std::string("1"));
    QCOMPARE(Fixture.KeyCount("Window"), size_t(5));
  }

  void ColoursAndFontsMapOntoQt() {
    const QPalette P = QApplication::palette();
    QCOMPARE(WinColorToQColor(0x0000FF, P), QColor(255, 0, 0));
    // Taken byte by byte from the top, F0 is blue 240, CA is green 202 and A6 is red 166. Unequal
    // parts would reveal a swapped order.
    QCOMPARE(WinColorToQColor(0xF0CAA6, P), QColor(166, 202, 240));
    // With the top bit set the value is a system colour, and its low part picks a palette role: 8
    // is text, 0x0D highlight, 0x0F button.
    QCOMPARE(WinColorToQColor(0x80000008, P), P.color(QPalette::Text));
    QCOMPARE(WinColorToQColor(0x8000000D, P), P.color(QPalette::Highlight));
    QCOMPARE(WinColorToQColor(0x8000000F, P), P.color(QPalette::Button));
    // Bold and underline stay at their defaults, so the last check also shows that no style sets
    // another.
    TFontSpec Spec;
    Spec.Name = "Courier New";
    Spec.Size = 10;
    Spec.Italic = Spec.StrikeOut = true;
    const QFont Font = QFontFromSpec(Spec);
    QCOMPARE(Font.family(), QStringLiteral("Courier New"));
    QCOMPARE(Font.pointSize(), 10);
    QVERIFY(Font.italic() && Font.strikeOut() && !Font.bold() && !Font.underline());
  }
};

// QTEST_MAIN creates the QApplication before the tests run; widgets and QApplication::palette()
// depend on it.
QTEST_MAIN(TSettingsTest)
#include "SettingsTest.moc"

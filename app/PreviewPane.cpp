#include "app/PreviewPane.h"

#include "catalogue/ChunkReader.h"
#include "catalogue/ChunkText.h"
#include "app/HexView.h"
#include "app/ImagePreview.h"
#include "preview/OggSound.h"
#include "preview/PictureTable.h"
#include "preview/PreviewKind.h"
#include "support/QeFile.h"
#include "support/QeFuncLib.h"
#include "catalogue/RdbFiles.h"
#include "app/SoundPreview.h"
#include "app/TextCodec.h"
#include "app/XmlHighlighter.h"
#include "support/UserLocale.h"
#include "support/WorkerPool.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStringDecoder>

#include <optional>

namespace {

// The stored bytes of the chunk from At (relative to its start), never past its Size.
size_t ReadChunkBytes(TRdbFileSet& Files, uint8_t FileNumber, TFileRange Stored, uint64_t At,
                      unsigned char* Out, size_t Count) {
  const TQeFile* File = Files.FileFor(FileNumber);
  return File ? TChunkReader(*File, Stored).ReadAt(At, Out, Count) : 0;
}

// XML as text: UTF-8 where the bytes are UTF-8 (a BOM, or no byte that is not), UTF-16 after its
// BOM, the archive's Windows-1252 otherwise; line breaks as the text has them.
QString XmlText(const std::vector<unsigned char>& Bytes) {
  const QByteArrayView View(reinterpret_cast<const char*>(Bytes.data()),
                            static_cast<qsizetype>(Bytes.size()));
  QString Text;
  if (View.startsWith("\xFF\xFE") || View.startsWith("\xFE\xFF")) {
    QStringDecoder Utf16(QStringDecoder::Utf16);
    Text = Utf16(View);
  } else {
    QStringDecoder Utf8(QStringDecoder::Utf8);
    Text = Utf8(View);
    if (Utf8.hasError())
      Text = FromCp1252(std::string(View.begin(), View.end()));
  }
  if (Text.startsWith(QChar(0xFEFF)))
    Text.remove(0, 1);
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Text;
}

} // namespace

TPreviewPane::TPreviewPane(QPlainTextEdit* TextViewer, QWidget* Parent) : QTabWidget(Parent) {
  setObjectName(QStringLiteral("Preview_Tabs"));
  setDocumentMode(true);
  setUsesScrollButtons(true);
  Stack = new QStackedWidget(this);
  Stack->setObjectName(QStringLiteral("Preview_Stack"));
  Message = new QLabel(Stack);
  Message->setObjectName(QStringLiteral("Preview_Message"));
  Message->setAlignment(Qt::AlignCenter);
  Message->setWordWrap(true);
  Message->setTextFormat(Qt::PlainText);
  ImageView = new TImagePreview(Stack);
  SoundView = new TSoundPreview(Stack);
  TextView = new QPlainTextEdit(Stack);
  TextView->setObjectName(QStringLiteral("Preview_Text"));
  TextView->setReadOnly(true);
  // The preview's text goes with the desktop's palette, light or dark; the classic viewer keeps
  // the form's colours.
  TextView->setFont(TextViewer->font());
  TextView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Xml = new TXmlHighlighter(TextView->document(), TextView->palette().color(QPalette::Base));
  for (QWidget* Page : std::initializer_list<QWidget*>{Message, ImageView, SoundView, TextView})
    Stack->addWidget(Page);
  HexView = new THexView(this);
  HexView->setPalette(TextViewer->palette());
  addTab(Stack, QStringLiteral("Preview"));
  addTab(HexView, QStringLiteral("Hex"));
  addTab(TextViewer, QStringLiteral("Text"));
  Clear();
}

void TPreviewPane::changeEvent(QEvent* Event) {
  QTabWidget::changeEvent(Event);
  // The text view takes its new palette after this pane: this pane's is the one it will have.
  if (Event->type() == QEvent::PaletteChange)
    Xml->SetBackground(palette().color(QPalette::Base));
}

QSize TPreviewPane::minimumSizeHint() const {
  // The pane gives way first when the window narrows, as the viewer alone always did.
  return {1, QTabWidget::minimumSizeHint().height()};
}

void TPreviewPane::Clear() {
  XmlWanted = 0; // a decode still running is not wanted any more
  XmlRequests.CancelAll();
  ImageView->Clear();
  SoundView->Clear();
  TextView->clear();
  HexView->Clear();
  ShowMessage({});
}

void TPreviewPane::SetViewerText(const QString& ViewerText) {
  // XML shows its content, which the viewer's options do not change.
  if (Stack->currentWidget() == TextView && !Xml->Enabled())
    TextView->setPlainText(ViewerText);
}

void TPreviewPane::ShowNoBytes(const QString& Text) {
  Clear();
  ShowMessage(Text);
}

void TPreviewPane::ShowMessage(const QString& Text) {
  Message->setText(Text);
  Stack->setCurrentWidget(Message);
}

void TPreviewPane::ShowEntry(const TChunkEntry& Entry, TRdbFileSet& Files,
                             const QString& ViewerText) {
  Clear();
  const uint8_t FileNumber = Entry.FileNumber;
  const TQeFile* File = Files.FileFor(FileNumber);
  if (!File) {
    ShowMessage(QString::fromLatin1(kUnableToOpenRdbFile));
    return;
  }
  const TFileRange Stored = StoredRange(Entry);
  HexView->SetSource(Stored.Count,
                     [&Files, FileNumber, Stored](uint64_t At, unsigned char* Out, size_t Count) {
                       return ReadChunkBytes(Files, FileNumber, Stored, At, Out, Count);
                     });
  // A page shown with the bytes Read gives, or the reason it gives none.
  auto ShowRead = [&](auto Read, QWidget* Page, auto Show) {
    std::string Error;
    auto Bytes = Read(Entry, *File, &Error);
    if (!Bytes) {
      ShowMessage(QString::fromStdString(Error));
      return;
    }
    Show(std::move(*Bytes));
    Stack->setCurrentWidget(Page);
  };
  switch (PreviewKindOf(Entry)) {
  case TPreviewKind::Image:
  case TPreviewKind::Texture:
    ShowRead(PictureFormatOf(Entry)->FileBytes, ImageView,
             [this](auto Bytes) { ImageView->ShowPicture(std::move(Bytes)); });
    break;
  case TPreviewKind::Sound:
    ShowRead(SoundBytes, SoundView, [this](auto Bytes) { SoundView->Show(std::move(Bytes)); });
    break;
  case TPreviewKind::Xml:
    ShowXml(Entry, Files);
    break;
  default:
    Xml->SetEnabled(false);
    TextView->setPlainText(ViewerText);
    Stack->setCurrentWidget(TextView);
    break;
  }
}

void TPreviewPane::ShowXml(const TChunkEntry& Entry, const TRdbFileSet& Files) {
  Xml->SetEnabled(true);
  TextView->clear();
  Stack->setCurrentWidget(TextView);
  // Read and decoded beside the window, within the limit, from a copy of the data file that
  // stays open for the job whatever the window does with the set meanwhile.
  const TChunkReader Content(Files.Share(Entry.FileNumber), ContentRange(Entry));
  const uint64_t Whole = ContentRange(Entry).Count;
  const int Ticket = XmlWanted = ++XmlStarted;
  const std::string Separator = UserThousandsSeparator(); // as the lists
  TWorkerPool::Shared().Start([this, Content, Whole, Separator, Ticket, Limit = XmlLimit,
                               Token = XmlRequests.Next(), Post = XmlPost.Poster()] {
    if (Token.Cancelled())
      return; // another chunk is shown already
    const std::vector<unsigned char> Bytes =
        Content.Bytes(0, Limit).value_or(std::vector<unsigned char>());
    auto Text = std::make_shared<QString>(XmlText(Bytes));
    if (Whole > Bytes.size())
      *Text += QStringLiteral("\n\n[Cut for size: the first %1 of %2 bytes are shown. Dump Chunks "
                              "writes the whole file.]")
                   .arg(QString::fromStdString(GroupThousands(Bytes.size(), Separator)),
                        QString::fromStdString(GroupThousands(Whole, Separator)));
    Post.Post([this, Ticket, Text] {
      // Only the last decode started counts, and only while its chunk is shown.
      if (XmlWanted == 0 || XmlWanted != Ticket)
        return;
      XmlWanted = 0;
      TextView->setPlainText(*Text);
    });
  });
}

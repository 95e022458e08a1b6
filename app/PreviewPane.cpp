#include "PreviewPane.h"

#include "ChunkBytes.h"
#include "ChunkText.h"
#include "HexView.h"
#include "ImagePreview.h"
#include "OggSound.h"
#include "PreviewKind.h"
#include "QeFile.h"
#include "RdbFiles.h"
#include "SoundPreview.h"
#include "TexturePixels.h"
#include "XmlHighlighter.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>

#include <optional>

namespace {

// The stored bytes of the chunk from At (relative to its start), never past its Size.
size_t ReadChunkBytes(TRdbFileSet& Files, uint8_t FileNumber, TFileRange Stored, uint64_t At,
                      unsigned char* Out, size_t Count) {
  const TQeFile* File = Files.FileFor(FileNumber);
  if (!File || At >= Stored.Count)
    return 0;
  const uint64_t Wanted = std::min<uint64_t>(Count, Stored.Count - At);
  const int64_t Got = File->ReadAt(Stored.Start + At, Out, Wanted);
  return Got > 0 ? static_cast<size_t>(Got) : 0;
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
  ImageView->Clear();
  SoundView->Clear();
  TextView->clear();
  HexView->Clear();
  ShowMessage({});
}

void TPreviewPane::SetViewerText(const QString& ViewerText) {
  if (Stack->currentWidget() == TextView)
    TextView->setPlainText(ViewerText);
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
    ShowRead(ContentBytes, ImageView,
             [this](auto Bytes) { ImageView->ShowImage(std::move(Bytes)); });
    break;
  case TPreviewKind::Texture:
    ShowRead(TextureDdsBytes, ImageView,
             [this](auto Bytes) { ImageView->ShowTexture(std::move(Bytes)); });
    break;
  case TPreviewKind::Sound:
    ShowRead(SoundBytes, SoundView, [this](auto Bytes) { SoundView->Show(std::move(Bytes)); });
    break;
  default:
    Xml->SetEnabled(PreviewKindOf(Entry) == TPreviewKind::Xml);
    TextView->setPlainText(ViewerText);
    Stack->setCurrentWidget(TextView);
    break;
  }
}

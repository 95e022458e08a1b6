/*
 * Shows a picture file in a pane and decodes it on a worker pool. ShowPicture reads the header and
 * sets the controls, ShowLevel words the info line and hands Decode a job, and the result is
 * posted back to Deliver, which stores it and calls Render. Each decode has a ticket, and a result
 * that is not the newest is dropped. Fitted and Scale decide the size drawn: the Fit and 1:1
 * buttons and the wheel go through SetFit, which renders the decoded image again without a new
 * decode.
 */
#include "app/ImagePreview.h"

#include "preview/PictureTable.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 64;

QImage ImageOf(const TPixels& Pixels) {
  QImage Image(static_cast<int>(Pixels.Width), static_cast<int>(Pixels.Height),
               QImage::Format_RGBA8888);
  // Rgba holds the rows without gaps, 4 bytes a pixel: row 2 of a picture 10 wide starts at byte
  // 80.
  for (uint32_t Row = 0; Row < Pixels.Height; ++Row)
    std::memcpy(Image.scanLine(static_cast<int>(Row)), Pixels.Rgba.data() + Row * Pixels.Width * 4,
                Pixels.Width * 4);
  return Image;
}

// The scale that fits a picture into Room: a small one is enlarged too (its pixels as
// squares, never blurred), so a 32 x 32 level is no speck.
double FitScale(const QSize& Picture, const QSize& Room) {
  // The smaller ratio wins: 32 x 32 in a room of 400 x 300 gives min(12.5, 9.375), so 300 x 300. A
  // room without any size ends at kMinZoom.
  return std::clamp(std::min(1.0 * Room.width() / std::max(1, Picture.width()),
                             1.0 * Room.height() / std::max(1, Picture.height())),
                    kMinZoom, kMaxZoom);
}

// No side rounds to nothing: 1024 x 8 at 1/64 is 16 x 0.125, which becomes 16 x 1.
QSize Scaled(const QSize& Picture, double Scale) {
  return {std::max(1, static_cast<int>(std::lround(Picture.width() * Scale))),
          std::max(1, static_cast<int>(std::lround(Picture.height() * Scale)))};
}

// Picture over a checkerboard of light greys, so that transparency shows as such and not as
// the pane's own grey.
QImage OnCheckerboard(const QImage& Picture) {
  constexpr int kSquare = 8;
  QImage Board(Picture.size(), QImage::Format_RGB32);
  QPainter Painter(&Board);
  Painter.fillRect(Board.rect(), QColor(0xFF, 0xFF, 0xFF));
  // Odd bands start one square further right: at Y = 8 the first grey square is at X = 8.
  for (int Y = 0; Y < Board.height(); Y += kSquare)
    for (int X = (Y / kSquare % 2) * kSquare; X < Board.width(); X += 2 * kSquare)
      Painter.fillRect(X, Y, kSquare, kSquare, QColor(0xCC, 0xCC, 0xCC));
  Painter.drawImage(0, 0, Picture);
  return Board;
}

QImage FitInto(const QImage& Picture, const QSize& Room) {
  const QSize Size = Scaled(Picture.size(), FitScale(Picture.size(), Room));
  return Size == Picture.size() ? Picture
                                : Picture.scaled(Size, Qt::KeepAspectRatio, Qt::FastTransformation);
}

} // namespace

TImagePreview::TImagePreview(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("Image_Preview"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(2);
  auto* Bar = new QHBoxLayout;
  Bar->setContentsMargins(4, 2, 4, 0);
  Info = new QLabel(this);
  Info->setObjectName(QStringLiteral("Image_Info"));
  Info->setTextFormat(Qt::PlainText);
  Level = new QSpinBox(this);
  Level->setObjectName(QStringLiteral("Texture_Level"));
  Level->setPrefix(QStringLiteral("Level "));
  Level->setToolTip(QStringLiteral("The mip level shown (0 is the largest)"));
  Alpha = new QCheckBox(QStringLiteral("Alpha"), this);
  Alpha->setObjectName(QStringLiteral("Texture_Alpha"));
  Alpha->setChecked(true);
  Alpha->setToolTip(QStringLiteral("Show the texture's transparency"));
  Fit = new QToolButton(this);
  Fit->setObjectName(QStringLiteral("Image_Fit"));
  Fit->setText(QStringLiteral("Fit"));
  Fit->setCheckable(true);
  Fit->setChecked(true);
  Fit->setToolTip(QStringLiteral("Fit the picture to the pane (the mouse wheel zooms)"));
  Actual = new QToolButton(this);
  Actual->setObjectName(QStringLiteral("Image_Actual"));
  Actual->setText(QStringLiteral("1:1"));
  Actual->setToolTip(QStringLiteral("One pixel of the picture to one of the screen"));
  Bar->addWidget(Info, 1);
  Bar->addWidget(Level);
  Bar->addWidget(Alpha);
  Bar->addWidget(Fit);
  Bar->addWidget(Actual);
  Layout->addLayout(Bar);
  Scroll = new QScrollArea(this);
  Scroll->setObjectName(QStringLiteral("Image_Scroll"));
  // It takes the focus for its arrow keys, and shows that it has it.
  Scroll->setFocusPolicy(Qt::StrongFocus);
  Scroll->setStyleSheet(
      QStringLiteral("QScrollArea#Image_Scroll { border: 2px solid transparent; }"
                     "QScrollArea#Image_Scroll:focus { border: 2px solid palette(highlight); }"));
  Scroll->setAlignment(Qt::AlignCenter);
  // Render sizes the canvas itself, so a picture larger than the pane gets scroll bars.
  Scroll->setWidgetResizable(false);
  Canvas = new QLabel;
  Canvas->setObjectName(QStringLiteral("Image_Canvas"));
  Canvas->setAlignment(Qt::AlignCenter);
  Scroll->setWidget(Canvas);
  Scroll->viewport()->installEventFilter(this);
  Layout->addWidget(Scroll, 1);

  connect(Level, &QSpinBox::valueChanged, this, [this](int Chosen) {
    if (File)
      ShowLevel(Chosen);
  });
  connect(Alpha, &QCheckBox::toggled, this, [this] { Render(); });
  connect(Fit, &QToolButton::toggled, this, [this](bool On) { SetFit(On); });
  connect(Actual, &QToolButton::clicked, this, [this] {
    // Scale is set first, since SetFit(false) renders with it at once.
    Scale = 1.0;
    SetFit(false);
  });
  Clear();
}

TImagePreview::~TImagePreview() {
  Requests.CancelAll(); // the job holds nothing of ours, and its result is dropped with Window
}

bool TImagePreview::Decoding() const {
  return Pending > 0;
}

// Fitted and Scale are left alone, so the next picture opens with the zoom in use.
void TImagePreview::Clear() {
  File.reset();
  Texture = false;
  Decoded = QImage();
  Pending = 0; // a decode still running is not wanted any more
  Requests.CancelAll();
  Info->clear();
  Canvas->clear();
  Canvas->adjustSize();
  Level->hide();
  Alpha->hide();
}

// Job must own all it uses, as File may be replaced or this widget destroyed while it runs. The
// captured this is used only in the posted call, not on the worker.
void TImagePreview::Decode(std::function<TDecoded()> Job) {
  Decoded = QImage();
  FittedCopy = QImage();
  Canvas->clear();
  ++Pending;
  const uint64_t Ticket = ++Started;
  // Measured here because a worker may not touch widgets, and with the same margin as in Render,
  // so that the fitted copy can match the size Render asks for.
  const QSize Room = Scroll->viewport()->size() - QSize(2, 2);
  TWorkerPool::Shared().Start(
      [Job = std::move(Job), Room, Ticket, Token = Requests.Next(), Post = Window.Poster(), this] {
        // A picture already passed over (the selection moved on) is not decoded at all.
        auto Result = std::make_shared<TDecoded>();
        if (!Token.Cancelled()) {
          *Result = Job();
          if (!Result->Image.isNull() && !Token.Cancelled())
            Result->Fitted = FitInto(Result->Image, Room);
        }
        Post.Post([this, Ticket, Result] { Deliver(Ticket, *Result); });
      });
}

void TImagePreview::Deliver(uint64_t Ticket, const TDecoded& Result) {
  // Only the last decode started counts, and only while it is still wanted.
  if (Pending == 0 || Ticket != Started)
    return;
  // Set to 0, not counted down: with two levels chosen quickly Pending is 2, ticket 1 is dropped
  // and ticket 2 settles both.
  Pending = 0;
  if (!Result.Error.isEmpty()) {
    Info->setText(Kind + QStringLiteral("  ") + Result.Error);
    emit Shown();
    return;
  }
  Decoded = Result.Image;
  FittedCopy = Result.Fitted;
  if (!Texture)
    Info->setText(
        QStringLiteral("%1  %2 x %3").arg(Kind).arg(Decoded.width()).arg(Decoded.height()));
  Render();
  emit Shown();
}

// Uses nothing but its arguments, so it can run on a worker. A failure comes back as a null image
// with the error's text; Decode adds the fitted copy.
TImagePreview::TDecoded TImagePreview::DecodeLevel(const TPicture& Picture, uint32_t Chosen) {
  std::string Error;
  const std::optional<TPixels> Pixels = Picture.Decode(Chosen, &Error);
  if (!Pixels)
    return {{}, QString::fromStdString(Error)};
  return {ImageOf(*Pixels), {}};
}

void TImagePreview::ShowPicture(std::vector<unsigned char> FileBytes) {
  Clear();
  // The format is looked up before FileBytes is moved away below; without a match the file counts
  // as an image.
  const TPictureFormat* Row = PictureFormatOfFile(FileBytes);
  Texture = Row && Row->Preview == TPreviewKind::Texture;
  Kind = Texture ? QStringLiteral("Texture") : QStringLiteral("Image");
  // The header is read here (it costs microseconds), so that a texture's controls are set
  // before its pixels come.
  std::string Error;
  File = ReadPictureFile(std::move(FileBytes), &Error);
  if (!File) {
    // Told as any decoding's result is, once the caller is back in the event loop.
    Decode([Why = QString::fromStdString(Error)] { return TDecoded{{}, Why}; });
    return;
  }
  if (Texture) {
    const TPictureInfo& About = File->Info();
    Kind = QStringLiteral("%1  %2 x %3  %4 level%5")
               .arg(QString::fromStdString(About.Format))
               .arg(About.Width)
               .arg(About.Height)
               .arg(About.Levels)
               .arg(About.Levels == 1 ? QString() : QStringLiteral("s"));
    {
      // File is already set, so an unblocked change of the value would start a decode besides the
      // ShowLevel(0) below. Ten levels give the range 0 to 9, none gives 0 to 0.
      const QSignalBlocker Quiet(Level);
      Level->setRange(0, static_cast<int>(std::max<uint32_t>(About.Levels, 1)) - 1);
      Level->setValue(0);
    }
    Level->setVisible(About.Levels > 1);
    Alpha->show();
  }
  ShowLevel(0);
}

void TImagePreview::ShowLevel(int Chosen) {
  // A level of its own size: the line says it beside the texture's.
  const TPictureInfo& About = File->Info();
  // Shifting a 32-bit value by 32 or more is undefined, hence the 31. For a 256 x 64 texture level
  // 7 comes to 2 x 0, told as 2 x 1.
  const auto Shift = static_cast<uint32_t>(std::min(Chosen, 31));
  if (Texture)
    Info->setText(Chosen == 0 ? Kind
                              : QStringLiteral("%1  level %2: %3 x %4")
                                    .arg(Kind)
                                    .arg(Chosen)
                                    .arg(std::max<uint32_t>(1, About.Width >> Shift))
                                    .arg(std::max<uint32_t>(1, About.Height >> Shift)));
  // The job captures File for itself, so Clear can drop the member while it runs.
  Decode([File = File, Chosen] { return DecodeLevel(*File, static_cast<uint32_t>(Chosen)); });
}

void TImagePreview::Render() {
  if (Decoded.isNull()) {
    Canvas->clear();
    return;
  }
  // The fitted scale is stored, so that the wheel zooms on from the size on screen.
  if (Fitted)
    Scale = FitScale(Decoded.size(), Scroll->viewport()->size() - QSize(2, 2));
  const QSize Size = Scaled(Decoded.size(), Scale);
  // The decoding's own fitted copy spares the window's thread a scaling of the whole picture.
  QImage Shown = Fitted && FittedCopy.size() == Size
                     ? FittedCopy
                     : (Size == Decoded.size()
                            ? Decoded
                            : Decoded.scaled(Size, Qt::KeepAspectRatio, Qt::FastTransformation));
  // Without alpha a texture shows the bare colours of its transparent pixels. The checkerboard is
  // laid after the scaling, so its squares stay 8 pixels wide at any zoom.
  if (Texture && !Alpha->isChecked())
    Shown = Shown.convertToFormat(QImage::Format_RGB32);
  else if (Shown.hasAlphaChannel())
    Shown = OnCheckerboard(Shown);
  Canvas->setPixmap(QPixmap::fromImage(Shown));
  Canvas->resize(Size);
}

// A caller that wants a certain size sets Scale before this; turning Fit off by its button keeps
// the last fitted scale.
void TImagePreview::SetFit(bool On) {
  Fitted = On;
  {
    // Fit's toggled signal calls SetFit, so it is blocked here to keep this from being entered
    // again.
    const QSignalBlocker Quiet(Fit);
    Fit->setChecked(On);
  }
  Render();
}

void TImagePreview::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  if (Fitted)
    Render();
}

bool TImagePreview::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Scroll->viewport() && Event->type() == QEvent::Wheel && !Decoded.isNull()) {
    const auto* Wheel = static_cast<QWheelEvent*>(Event);
    const double Step = Wheel->angleDelta().y() > 0 ? kZoomStep : 1 / kZoomStep;
    // A step up from 1.0 gives 1.25 and a step down 0.8, so one each way cancels out, except at
    // the limits.
    Scale = std::clamp(Scale * Step, kMinZoom, kMaxZoom);
    SetFit(false);
    // The event ends here, or the scroll area would scroll as well.
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

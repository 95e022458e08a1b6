/*
 * Plays an Ogg sound while it is still being decoded. Show opens the bytes and sets up the
 * controls, Play makes a sink with a device that decodes as the sink reads, and Stop folds the
 * time played back into Position. A seek during playback is therefore a stop, a new Position and
 * another start. The slider counts milliseconds while Position and SinkStart count frames, so
 * values pass through the conversion helpers. Code that sets the slider blocks its signals,
 * because valueChanged is taken as a seek by the user.
 */
#include "app/SoundPreview.h"

#include "preview/OggSound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int kPositionTimerMillis = 50;

// Frame and millisecond conversions in double: a damaged stream may name any frame count or
// rate, and the 64-bit products would overflow.
int64_t FrameAt(double Seconds, const TSoundInfo& Info) {
  // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
  // At 44100 Hz, 1.5 seconds gives frame 66150, or Info.Frames if the sound is shorter.
  const double Frame =
      std::clamp(Seconds * static_cast<double>(Info.Rate), 0.0, static_cast<double>(Info.Frames));
  return static_cast<int64_t>(Frame);
}

double SecondsAt(int64_t Frame, const TSoundInfo& Info) {
  return static_cast<double>(Frame) / static_cast<double>(Info.Rate);
}

int Millis(double Seconds) {
  // The slider works in int, so a length past INT_MAX milliseconds, about 24.8 days, is held at
  // that maximum.
  return static_cast<int>(std::clamp(Seconds * 1000.0, 0.0, static_cast<double>(INT_MAX)));
}

QString TimeText(double Seconds, const TSoundInfo& Info) {
  return QString::fromStdString(PlayTimeText(Seconds) + " / " + PlayTimeText(Info.Seconds));
}

} // namespace

TOggPlaybackDevice::TOggPlaybackDevice(std::shared_ptr<TOggSound> NewSound, QObject* Parent)
    : QIODevice(Parent), Sound(std::move(NewSound)) {}

// Ended is set by a read that got no frames, so this turns true after the last samples were handed
// out, not together with them. OnSinkState relies on it to tell the end from an underrun.
bool TOggPlaybackDevice::atEnd() const {
  return Ended && QIODevice::bytesAvailable() == 0;
}

qint64 TOggPlaybackDevice::bytesAvailable() const {
  // A hint only: a second of sound until the decoder runs dry.
  const TSoundInfo& Info = Sound->Info();
  // Two bytes per sample; the rate is capped at 1048576 so that a damaged header cannot inflate
  // the hint. Stereo at 44100 Hz gives 176400.
  const qint64 Second = static_cast<qint64>(Info.Channels) * 2 * std::min<long>(Info.Rate, 1 << 20);
  return QIODevice::bytesAvailable() + (Ended ? 0 : Second);
}

qint64 TOggPlaybackDevice::readData(char* Data, qint64 MaxSize) {
  const size_t FrameBytes = static_cast<size_t>(Sound->Info().Channels) * sizeof(int16_t);
  // Only whole frames are handed out: a stereo frame is 4 bytes, so a MaxSize of 4099 asks for
  // 1024 frames and returns at most 4096 bytes.
  const size_t Frames = static_cast<size_t>(std::max<qint64>(MaxSize, 0)) / FrameBytes;
  if (Ended || Frames == 0)
    return 0;
  Piece.resize(Frames * static_cast<size_t>(Sound->Info().Channels));
  const size_t Got = Sound->Read(Piece.data(), Frames);
  // No frames means the end or a decoding error. Both end the device, and OnSinkState asks
  // ReadError which it was.
  if (Got == 0) {
    Ended = true;
    return 0;
  }
  std::memcpy(Data, Piece.data(), Got * FrameBytes);
  return static_cast<qint64>(Got * FrameBytes);
}

TSoundPreview::TSoundPreview(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("SoundPreview"));
  PlayButton = new QPushButton(tr("Play"), this);
  PlayButton->setObjectName(QStringLiteral("Sound_Play"));
  PositionBar = new QSlider(Qt::Horizontal, this);
  PositionBar->setObjectName(QStringLiteral("Sound_Position"));
  TimeLabel = new QLabel(this);
  TimeLabel->setObjectName(QStringLiteral("Sound_Time"));
  MessageLabel = new QLabel(this);
  MessageLabel->setObjectName(QStringLiteral("Sound_Message"));
  MessageLabel->setWordWrap(true);

  auto* Controls = new QHBoxLayout;
  Controls->addWidget(PlayButton);
  Controls->addWidget(PositionBar, 1);
  Controls->addWidget(TimeLabel);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Controls);
  Layout->addWidget(MessageLabel);
  Layout->addStretch(1);

  connect(PlayButton, &QPushButton::clicked, this, [this] { IsPlaying() ? Stop() : Play(); });
  connect(PositionBar, &QSlider::valueChanged, this, &TSoundPreview::OnPositionBarMoved);
  connect(PositionBar, &QSlider::sliderReleased, this, &TSoundPreview::OnPositionBarReleased);
  PositionTimer.setInterval(kPositionTimerMillis);
  connect(&PositionTimer, &QTimer::timeout, this, [this] { ShowPosition(PlayingFrame()); });
  // Last, because it touches the button, the bar and both labels.
  Clear();
}

TSoundPreview::~TSoundPreview() {
  // Deleted at once with the unique pointer: no event loop may run after this.
  if (Sink) {
    // Disconnected first: stop may emit stateChanged, and OnSinkState would then act on a widget
    // being destroyed.
    Sink->disconnect(this);
    Sink->stop();
  }
}

void TSoundPreview::Show(std::vector<unsigned char> OggBytes) {
  // Done before opening, so that bytes that do not open leave an empty preview and not the
  // previous sound.
  Clear();
  std::string Error;
  std::unique_ptr<TOggSound> Opened = TOggSound::Open(std::move(OggBytes), &Error);
  if (!Opened) {
    MessageLabel->setText(QString::fromStdString(Error));
    return;
  }
  Sound = std::move(Opened);
  const TSoundInfo& Info = Sound->Info();
  {
    const QSignalBlocker Quiet(PositionBar);
    PositionBar->setRange(0, Millis(Info.Seconds));
  }
  PositionBar->setEnabled(true);
  ShowPosition(0);
  // Without an output the length still shows and the bar still moves; only the button stays
  // disabled, as Clear left it.
  if (QMediaDevices::defaultAudioOutput().isNull()) {
    MessageLabel->setText(tr("No audio output device"));
    return;
  }
  PlayButton->setEnabled(true);
}

void TSoundPreview::Clear() {
  // Before the reset, because Stop needs Sound to work out the frame reached.
  Stop();
  Sound.reset();
  Position = 0;
  PlayButton->setEnabled(false);
  {
    const QSignalBlocker Quiet(PositionBar);
    PositionBar->setRange(0, 0);
  }
  PositionBar->setEnabled(false);
  TimeLabel->clear();
  MessageLabel->clear();
}

void TSoundPreview::Play() {
  const QAudioDevice Output = QMediaDevices::defaultAudioOutput();
  if (!Sound || Output.isNull())
    return;
  const TSoundInfo& Info = Sound->Info();
  if (Position >= Info.Frames)
    Position = 0; // Play at the end plays again
  QAudioFormat Format;
  Format.setSampleRate(static_cast<int>(std::min<long>(Info.Rate, INT_MAX)));
  Format.setChannelCount(Info.Channels);
  Format.setSampleFormat(QAudioFormat::Int16);
  if (!Output.isFormatSupported(Format)) {
    MessageLabel->setText(tr("The audio output cannot play %1 Hz with %2 channels")
                              .arg(Info.Rate)
                              .arg(Info.Channels));
    return;
  }
  // The decoder is shared by all runs and stands wherever the last one left it, so each start has
  // to seek.
  if (!Sound->Seek(Position)) {
    MessageLabel->setText(tr("The sound cannot be played from here"));
    return;
  }
  MessageLabel->clear();
  Sink = std::make_unique<QAudioSink>(Output, Format);
  auto* Device = new TOggPlaybackDevice(Sound, Sink.get()); // goes with the sink
  Device->open(QIODevice::ReadOnly);
  connect(Sink.get(), &QAudioSink::stateChanged, this, &TSoundPreview::OnSinkState);
  // A new sink counts its processed time from zero, so PlayingFrame adds it to this frame.
  SinkStart = Position;
  Sink->start(Device);
  // A sink that cannot open the device says so by its error alone, with no change of state.
  if (Sink->error() != QAudio::NoError) {
    Stop();
    MessageLabel->setText(tr("The audio output cannot be opened"));
    return;
  }
  PlayButton->setText(tr("Stop"));
  PositionTimer.start();
}

void TSoundPreview::Stop() {
  if (!Sink)
    return;
  // Read while Sink is still held; without it PlayingFrame only returns the old Position.
  Position = PlayingFrame();
  PositionTimer.stop();
  // Not deleted here: Stop may run inside the sink's own signal. As a child it still goes
  // with the widget should no event loop run again.
  QAudioSink* Old = Sink.release();
  // Disconnected before stop, so that the change of state does not come back into OnSinkState.
  Old->disconnect(this);
  Old->stop();
  Old->setParent(this);
  Old->deleteLater();
  PlayButton->setText(tr("Play"));
  ShowPosition(Position);
}

void TSoundPreview::OnSinkState(QAudio::State State) {
  if (!Sink || !Sound)
    return;
  auto* Device = Sink->findChild<TOggPlaybackDevice*>();
  // The sink goes idle both when the sound has run out and when samples came too late; only the
  // first has the device at its end.
  const bool Ran = State == QAudio::IdleState && Device != nullptr && Device->atEnd();
  const bool Failed = State == QAudio::StoppedState && Sink->error() != QAudio::NoError;
  if (!Ran && !Failed)
    return; // an underrun: the decoder catches up
  const std::string ReadError = Sound->ReadError();
  // Stop leaves Position at the frame reached, so after a failure or a read error Play resumes
  // there. At a normal end it is moved to the last frame, which makes the next Play start over.
  Stop();
  if (Failed)
    MessageLabel->setText(tr("The audio output stopped"));
  else if (!ReadError.empty())
    MessageLabel->setText(QString::fromStdString(ReadError));
  else
    Position = Sound->Info().Frames;
  ShowPosition(Position);
}

void TSoundPreview::OnPositionBarMoved(int Value) {
  if (!Sound)
    return;
  const int64_t Frame = FrameAt(Value / 1000.0, Sound->Info());
  // During a drag only the time text follows. The seek waits for the release, since each seek
  // while playing makes a new sink.
  if (PositionBar->isSliderDown())
    TimeLabel->setText(TimeText(SecondsAt(Frame, Sound->Info()), Sound->Info()));
  else
    SeekTo(Frame); // a click or a key: no drag to wait for
}

void TSoundPreview::OnPositionBarReleased() {
  if (Sound)
    SeekTo(FrameAt(PositionBar->value() / 1000.0, Sound->Info()));
}

void TSoundPreview::SeekTo(int64_t Frame) {
  // Noted before Stop, which empties Sink and so makes IsPlaying false.
  const bool WasPlaying = IsPlaying();
  Stop();
  // Set after Stop, which overwrites Position with the frame playback had reached.
  Position = std::clamp<int64_t>(Frame, 0, Sound->Info().Frames);
  ShowPosition(Position);
  if (WasPlaying)
    Play();
}

int64_t TSoundPreview::PlayingFrame() const {
  if (!Sink || !Sound)
    return Position;
  const double Played = static_cast<double>(Sink->processedUSecs()) / 1e6;
  // A run begun at frame 44100 of a 44100 Hz sound, with 500000 microseconds processed, stands at
  // 1.0 + 0.5 seconds, frame 66150.
  return FrameAt(SecondsAt(SinkStart, Sound->Info()) + Played, Sound->Info());
}

void TSoundPreview::ShowPosition(int64_t Frame) {
  if (!Sound)
    return;
  const double Seconds = SecondsAt(Frame, Sound->Info());
  TimeLabel->setText(TimeText(Seconds, Sound->Info()));
  // The timer must not pull the handle away from a user who is dragging it.
  if (!PositionBar->isSliderDown()) {
    const QSignalBlocker Quiet(PositionBar);
    PositionBar->setValue(Millis(Seconds));
  }
}

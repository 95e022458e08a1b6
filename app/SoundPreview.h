#pragma once
// The preview of a sound chunk: Play/Stop (Sound_Play), a seekable position bar
// (Sound_Position), the time "0:01.2 / 0:04.5" (Sound_Time) and a line saying why nothing
// plays (Sound_Message). The sound is decoded while it plays, a piece at a time as the audio
// output asks, so showing even a long sound only reads its headers.

#include <QAudioSink>
#include <QIODevice>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QSlider;
class TOggSound;

// Reads as the sound's 16-bit samples, decoded only when the audio output asks for them.
class TOggPlaybackDevice : public QIODevice {
public:
  TOggPlaybackDevice(std::shared_ptr<TOggSound> Sound, QObject* Parent = nullptr);
  bool isSequential() const override { return true; }
  bool atEnd() const override;
  qint64 bytesAvailable() const override;

protected:
  qint64 readData(char* Data, qint64 MaxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  std::shared_ptr<TOggSound> Sound;
  std::vector<int16_t> Piece; // Data may be unaligned for 16-bit samples
  bool Ended = false;
};

class TSoundPreview : public QWidget {
  Q_OBJECT
public:
  explicit TSoundPreview(QWidget* Parent = nullptr);
  ~TSoundPreview() override;

  // Stops what plays and shows OggBytes, ready to play; why not, when they do not decode.
  void Show(std::vector<unsigned char> OggBytes);
  // Stops and shows nothing.
  void Clear();

  bool IsPlaying() const { return Sink != nullptr; }

private:
  void Play();
  void Stop();
  void OnSinkState(QAudio::State State);
  void OnPositionBarMoved(int Millis);
  void OnPositionBarReleased();
  void SeekTo(int64_t Frame);
  int64_t PlayingFrame() const;
  void ShowPosition(int64_t Frame);

  QPushButton* PlayButton;
  QSlider* PositionBar;
  QLabel* TimeLabel;
  QLabel* MessageLabel;
  QTimer PositionTimer;

  std::shared_ptr<TOggSound> Sound;
  // The output and the samples it reads, made for each run of playback.
  std::unique_ptr<QAudioSink> Sink;
  int64_t Position = 0;  // the frame shown, and where Play starts
  int64_t SinkStart = 0; // the frame the current output began at
};

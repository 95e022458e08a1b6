#pragma once
// A picture in the preview pane: fitted to the pane or at a zoom the mouse wheel chooses (1:1
// by a button), with a line saying what it is. Textures add a level chooser and an alpha
// switch. Every kind of the picture table is shown; the pixels of a level are decoded away from
// the window's thread.

#include "app/WindowPost.h"
#include "support/WorkerPool.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;
class TPicture;

class TImagePreview : public QWidget {
  Q_OBJECT
public:
  explicit TImagePreview(QWidget* Parent = nullptr);
  ~TImagePreview() override;

  // A picture file's bytes (a DDS texture, PNG or JPEG), read by the picture table's row its
  // bytes name, as Dump as PNG reads it and within the same limits: level 0 first.
  void ShowPicture(std::vector<unsigned char> FileBytes);
  void Clear();

  // The picture shown (without the alpha switch applied), for tests; null while decoding.
  const QImage& Picture() const { return Decoded; }
  bool Decoding() const;
  double Zoom() const { return Scale; }

signals:
  // A picture (or the reason there is none) has arrived.
  void Shown();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  struct TDecoded {
    QImage Image;
    QString Error;
    QImage Fitted = {}; // Image already scaled to the pane, so that showing it costs little
  };
  static TDecoded DecodeLevel(const TPicture& Picture, uint32_t Chosen);
  void Decode(std::function<TDecoded()> Job);
  void Deliver(uint64_t Ticket, const TDecoded& Result);
  void ShowLevel(int Level);
  void Render();
  void SetFit(bool Fit);

  QLabel* Info;
  QSpinBox* Level;
  QCheckBox* Alpha;
  QToolButton* Fit;
  QToolButton* Actual;
  QScrollArea* Scroll;
  QLabel* Canvas;
  std::shared_ptr<const TPicture> File; // the picture shown, its header read
  bool Texture = false;                 // with levels and the alpha switch
  QString Kind;                         // the first words of the info line
  QImage Decoded;
  QImage FittedCopy; // Decoded as the decoding fitted it, while it still fits
  double Scale = 1.0;
  bool Fitted = true;
  int Pending = 0; // decodes started whose result is still wanted
  uint64_t Started = 0;    // the last decode started: only its result is shown
  TLatestRequest Requests; // a decode not started yet is skipped once a newer one comes
  TWindowPost Window;      // last: a result posted is dropped first as this goes
};

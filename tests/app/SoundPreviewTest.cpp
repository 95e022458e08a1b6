// The sound preview shows a sound's length and position, says why it cannot play (no audio
// output, bytes that do not decode), and plays to the end where an output exists.

#include "app/SoundPreview.h"
#include "preview/OggSound.h"

#include "tests/builder/ArchiveBuilder.h"

#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

// Feeds bytes to a sound preview widget and reads the result from its button, slider and two
// labels, which are looked up by object name. Every test gets a new widget from init, and cleanup
// deletes it. Checks that depend on the machine's audio output branch on HasOutput or skip, so the
// rest holds on a machine without sound.
class TSoundPreviewTest : public QObject {
  Q_OBJECT

  TSoundPreview* Preview = nullptr;
  QPushButton* Play = nullptr;
  QSlider* Position = nullptr;
  QLabel* Time = nullptr;
  QLabel* Message = nullptr;

  // tone.ogg is 0.4 s long (tests/data/make-payloads.sh).
  static constexpr char kToneDuration[] = "0:00.4";

  static bool HasOutput() { return !QMediaDevices::defaultAudioOutput().isNull(); }

  // A failed check in here returns from this helper only; the calling test is marked as failed but
  // carries on.
  void VerifyShowsNothing() {
    QVERIFY(!Play->isEnabled());
    QVERIFY(!Position->isEnabled());
    QCOMPARE(Time->text(), QString());
  }

private slots:
  // The four child pointers belong to Preview and dangle once cleanup has deleted it, until the
  // next init looks them up again.
  void init() {
    Preview = new TSoundPreview;
    Play = Preview->findChild<QPushButton*>("Sound_Play");
    Position = Preview->findChild<QSlider*>("Sound_Position");
    Time = Preview->findChild<QLabel*>("Sound_Time");
    Message = Preview->findChild<QLabel*>("Sound_Message");
    QVERIFY(Play && Position && Time && Message);
  }
  void cleanup() { delete Preview; }

  // Either way the length shows; only the button and the message depend on the output.
  void ShowsTheLengthWithOrWithoutAnOutput() {
    Preview->Show(TestPayload(kPayloadOgg));
    QCOMPARE(Time->text(), QStringLiteral("0:00.0 / %1").arg(kToneDuration));
    QVERIFY(Position->isEnabled());
    // The slider counts milliseconds, so 0.4 s gives a maximum of 400.
    QCOMPARE(Position->maximum(), 400);
    if (HasOutput()) {
      QVERIFY(Play->isEnabled());
      QCOMPARE(Message->text(), QString());
    } else {
      QVERIFY(!Play->isEnabled());
      QCOMPARE(Message->text(), QStringLiteral("No audio output device"));
    }
  }

  void ThePositionBarMovesTheTime() {
    Preview->Show(TestPayload(kPayloadOgg));
    // Times are rounded to the nearest tenth: 51 ms shows as 0.1, where cutting off would show
    // 0.0. The last case moves the slider back to the start.
    const struct {
      int Millis;
      const char* Shown;
    } Cases[] = {{200, "0:00.2"}, {400, "0:00.4"}, {51, "0:00.1"}, {0, "0:00.0"}};
    for (const auto& Case : Cases) {
      Position->setValue(Case.Millis);
      QCOMPARE(Time->text(), QStringLiteral("%1 / %2").arg(Case.Shown, kToneDuration));
    }
  }

  void PlaysToTheEndWhereThereIsAnOutput() {
    if (!HasOutput())
      QSKIP("no audio output device here");
    Preview->Show(TestPayload(kPayloadOgg));
    Play->click();
    QVERIFY(Preview->IsPlaying());
    QCOMPARE(Play->text(), QStringLiteral("Stop"));
    // The tone lasts 0.4 s, so five seconds leaves ample time for a slow device to start.
    QTRY_VERIFY_WITH_TIMEOUT(!Preview->IsPlaying(), 5000);
    QCOMPARE(Play->text(), QStringLiteral("Play"));
    // The position stays at the end after playing and does not jump back to zero.
    QCOMPARE(Time->text(), QStringLiteral("%1 / %1").arg(kToneDuration));
    QCOMPARE(Message->text(), QString());
  }

  // The message is the decoder's own reason, and a sound shown before is gone.
  void BadBytesShowWhyTheyDoNotDecode() {
    const TBytes Tone = TestPayload(kPayloadOgg);
    const struct {
      const char* What;
      TBytes Bytes;
    } Cases[] = {
        {"empty", {}},
        {"text", Bytes("no sound at all")},
        {"identification page only", TBytes(Tone.begin(), Tone.begin() + 58)},
    };
    // The good tone is shown before each bad one, so the empty state has to come from the failed
    // Show. Opening the same bytes directly supplies the expected message, which keeps the
    // decoder's wording out of the test.
    for (const auto& Case : Cases) {
      Preview->Show(Tone);
      std::string Error;
      QVERIFY2(!TOggSound::Open(Case.Bytes, &Error), Case.What);
      Preview->Show(Case.Bytes);
      QVERIFY2(!Error.empty(), Case.What);
      QCOMPARE(Message->text(), QString::fromStdString(Error));
      VerifyShowsNothing();
    }
  }

  void ClearShowsNothing() {
    Preview->Show(TestPayload(kPayloadOgg));
    Preview->Clear();
    VerifyShowsNothing();
    QCOMPARE(Message->text(), QString());
    QCOMPARE(Position->maximum(), 0);
  }
};

QTEST_MAIN(TSoundPreviewTest)
#include "SoundPreviewTest.moc"

// Work on the shared pool and its way back to the window's thread: what jobs post runs there,
// once each; what is posted to a receiver that has gone never runs, and a receiver going while
// its jobs still run is no fault (AddressSanitizer sees to that); a newer picture skips the
// decode of an older one.

#include "app/ImagePreview.h"
#include "app/WindowPost.h"
#include "tests/app/AppTestSupport.h"
#include "support/WorkerPool.h"
#include "tests/builder/ArchiveBuilder.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>

class TBackgroundWorkTest : public QObject {
  Q_OBJECT
private slots:
  void PostsFromManyThreadsRunOnTheWindowsThreadOnceEach() {
    TWindowPost Window;
    const TWindowPoster Poster = Window.Poster();
    QThread* const WindowThread = QThread::currentThread();
    int Ran = 0;
    int Elsewhere = 0;
    std::atomic<int> Refused = 0;
    std::vector<std::future<void>> Jobs;
    for (int i = 0; i < 200; ++i)
      Jobs.push_back(TWorkerPool::Shared().Run([&, Poster] {
        if (!Poster.Post([&] {
              ++Ran; // only ever on the window's thread: no race on the counts
              Elsewhere += QThread::currentThread() == WindowThread ? 0 : 1;
            }))
          ++Refused;
      }));
    for (auto& Job : Jobs)
      Job.get();
    QCOMPARE(Refused.load(), 0);
    QTRY_COMPARE(Ran, 200);
    QCoreApplication::processEvents();
    QCOMPARE(Ran, 200);
    QCOMPARE(Elsewhere, 0);
  }

  void WhatIsPostedToAReceiverGoneNeverRuns() {
    bool Ran = false;
    TWindowPoster Poster;
    QVERIFY(!Poster.Post([&] { Ran = true; })); // a poster of no receiver
    {
      TWindowPost Window;
      Poster = Window.Poster();
      QVERIFY(Poster.Post([&] { Ran = true; })); // queued, not run yet
    }
    QCoreApplication::processEvents();
    QVERIFY(!Ran);
    // Posted from a job that ends after the receiver went: refused.
    std::promise<void> Release;
    std::future<bool> Posted;
    {
      TWindowPost Window;
      Posted = TWorkerPool::Shared().Run(
          [Go = Release.get_future().share(), Poster = Window.Poster(), &Ran] {
            Go.wait();
            return Poster.Post([&Ran] { Ran = true; });
          });
    }
    Release.set_value();
    QVERIFY(!Posted.get());
    QCoreApplication::processEvents();
    QVERIFY(!Ran);
  }

  // Pictures shown one after the other: only the last arrives. The preview then goes while
  // decodes of its may still be running; their results are dropped.
  void OnlyTheLastPictureArrivesAndThePreviewMayGoMeanwhile() {
    const TBytes Png = TestPayload(kPayloadPng);
    auto Preview = std::make_unique<TImagePreview>();
    Preview->resize(300, 300);
    QSignalSpy Shown(Preview.get(), &TImagePreview::Shown);
    for (int i = 0; i < 20; ++i)
      Preview->ShowPicture(std::vector<unsigned char>(Png.begin(), Png.end()));
    QVERIFY(Preview->Decoding());
    QTRY_VERIFY(!Preview->Decoding());
    QCoreApplication::processEvents();
    QCOMPARE(Shown.count(), 1);
    QVERIFY(!Preview->Picture().isNull());
    for (int i = 0; i < 20; ++i)
      Preview->ShowPicture(std::vector<unsigned char>(Png.begin(), Png.end()));
    Preview.reset();
    WaitForSharedPoolJobs();
    QCoreApplication::processEvents();
  }
};

QTEST_MAIN(TBackgroundWorkTest)
#include "BackgroundWorkTest.moc"

// The catalogue guard: writers stop the readers on other threads, and the readers run again
// once the last writer is done.

#include "session/CatalogueGuard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A reader that records what the guard does to it; Pending: what its Stop answers.
struct TFakeReader {
  std::string Log;
  bool Pending = false;
  TCatalogueGuard::TReader Reader() {
    return {[this] {
              Log += "stop ";
              return std::exchange(Pending, false);
            },
            [this] { Log += "resume "; }};
  }
};

} // namespace

TEST(CatalogueGuard, AChangeStopsEveryReaderAndResumesThoseItInterruptedWhenTheLastEnds) {
  TCatalogueGuard Guard;
  TFakeReader Busy, Idle;
  Busy.Pending = true;
  Guard.AddReader(Busy.Reader());
  Guard.AddReader(Idle.Reader());
  EXPECT_FALSE(Guard.Changing());
  {
    const TCatalogueChange Outer(Guard);
    EXPECT_TRUE(Guard.Changing());
    {
      const TCatalogueChange Inner(Guard); // a probe inside a dump: no second stop
    }
    EXPECT_EQ(Busy.Log, "stop ") << "nothing resumes before the outer change ends";
  }
  EXPECT_FALSE(Guard.Changing());
  EXPECT_EQ(Busy.Log, "stop resume ");
  EXPECT_EQ(Idle.Log, "stop ") << "a reader with nothing to deliver is not started again";
}

TEST(CatalogueGuard, AReaderAskingDuringAChangeRunsAfterItAndARemovedOneNever) {
  TCatalogueGuard Guard;
  TFakeReader Asking, Removed;
  const auto AskingId = Guard.AddReader(Asking.Reader());
  const auto RemovedId = Guard.AddReader(Removed.Reader());
  EXPECT_TRUE(Guard.MayRead(AskingId));
  {
    const TCatalogueChange Change(Guard);
    EXPECT_FALSE(Guard.MayRead(AskingId));
    EXPECT_FALSE(Guard.MayRead(RemovedId));
    Guard.RemoveReader(RemovedId); // its panel went during the change
  }
  EXPECT_EQ(Asking.Log, "stop resume ");
  EXPECT_EQ(Removed.Log, "stop ");
  { const TCatalogueChange Change(Guard); }
  EXPECT_EQ(Asking.Log, "stop resume stop ") << "resumed once, not at every change";
  EXPECT_EQ(Removed.Log, "stop ");
}

// What a reader does when it runs again may change the tables itself (a probe of the row it
// shows) or take another reader away: the guard stays whole.
TEST(CatalogueGuard, AResumeMayChangeTheTablesOrRemoveAnotherReader) {
  TCatalogueGuard Guard;
  TFakeReader Second;
  Second.Pending = true;
  TCatalogueGuard::TReaderId SecondId = 0;
  int FirstRuns = 0;
  bool FirstPending = true;
  Guard.AddReader({[&] { return std::exchange(FirstPending, false); },
                   [&] {
                     ++FirstRuns;
                     const TCatalogueChange Probing(Guard);
                     Guard.RemoveReader(SecondId);
                   }});
  SecondId = Guard.AddReader(Second.Reader());
  { const TCatalogueChange Change(Guard); }
  EXPECT_EQ(FirstRuns, 1);
  // Stopped by both changes, the resume's own too, and removed before its turn came.
  EXPECT_EQ(Second.Log, "stop stop ");
  EXPECT_FALSE(Guard.Changing());
}

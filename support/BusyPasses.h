#pragma once
// One busy mode over several passes run one after the other (a scan and the hash pass that
// follows it): each pass's BeginBusy restarts the gauge, but only the end of this object ends
// busy mode, so that the menus stay disabled and Esc keeps its meaning between the passes.
// Everything else goes to the host as it is.

#include "support/BusyHost.h"

class TBusyPasses : public TStatusRecordingHost {
public:
  explicit TBusyPasses(TBusyHost& Host) : TStatusRecordingHost(Host), Scope(Host, true, 0) {}
  void EndBusy() override {} // the scope's end ends it

private:
  TBusyScope Scope;
};

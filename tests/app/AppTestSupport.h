#pragma once
// What the window's tests share: scripted answers for message boxes and shell calls, and a
// home folder with an archive built in code.

#include "tests/builder/ArchiveBuilder.h"
#include "support/QeDialogs.h"
#include "support/QeIni.h"
#include "support/WorkerPool.h"

// The window and its parts, as the tests find them.
#include "app/ChunkPanel.h"
#include "app/FormTolvane.h"
#include "app/IdentPanel.h"
#include "app/InfoPanel.h"
#include "controls/NewGauge.h"
#include "app/PaneSplitter.h"
#include "app/WindowBusyHost.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QObject>
#include <QPlainTextEdit>
#include <QTreeView>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

// Returns once every job handed to the shared pool before it has ended: one job per thread, each
// holding its thread until all of them run. Not with std::latch: in libstdc++ 12 without a futex
// (mingw) a waiter reads the count, then sleeps on a condition variable that the last arrival
// may have signalled in between, and sleeps for good.
inline void WaitForSharedPoolJobs() {
  TWorkerPool& Pool = TWorkerPool::Shared();
  const unsigned Threads = Pool.ThreadCount();
  std::mutex Mutex;
  std::condition_variable Arrived;
  unsigned Running = 0;
  std::vector<std::future<void>> Holders;
  for (unsigned i = 0; i < Threads; ++i)
    Holders.push_back(Pool.Run([&] {
      std::unique_lock Lock(Mutex);
      ++Running;
      Arrived.notify_all();
      Arrived.wait(Lock, [&] { return Running == Threads; });
    }));
  for (auto& Holder : Holders)
    Holder.get();
}

// Chooses Ident in the window's ident list, as a click does; false when it is not listed.
inline bool ChooseIdent(TFormTolvane& Form, uint32_t Ident) {
  const auto& Summaries = Form.Idents().Summaries();
  for (size_t Row = 0; Row < Summaries.size(); ++Row)
    if (Summaries[Row].Ident == Ident) {
      Form.Idents().View()->setCurrentIndex(
          Form.Idents().View()->model()->index(static_cast<int>(Row), 0));
      return true;
    }
  return false;
}

// The regular files in Folder and below it; none for a folder that is not there.
inline int CountFiles(const std::string& Folder) {
  int Count = 0;
  if (std::filesystem::exists(Folder))
    for (const auto& Item : std::filesystem::recursive_directory_iterator(Folder))
      Count += Item.is_regular_file() ? 1 : 0;
  return Count;
}

// A part of the window found by its object name (the name of the form's component). A name
// that is not there stops the test run: the window has lost a component.
template <class T = QWidget> T* Named(const QObject& Form, const char* Name) {
  T* Found = Form.findChild<T*>(QString::fromLatin1(Name));
  if (!Found)
    qFatal("The window has no %s", Name);
  return Found;
}

// A menu item by its object name.
inline QAction* Item(const QObject& Form, const char* Name) {
  return Named<QAction>(Form, Name);
}

struct TBoxRecord {
  std::string Text;
  std::string Caption;
  uint32_t Flags = 0;
};

// Answers every box from Answers in turn (OK, Yes, ... when it runs out: the first button) and
// records it. Restores the handler it replaced.
class TMessageBoxScript {
public:
  TMessageBoxScript() {
    Old = SetMessageBoxHandler(
        [this](const std::string& Text, const std::string& Caption, uint32_t Flags, THandle) {
          Boxes.push_back({Text, Caption, Flags});
          if (OnBox)
            OnBox(Boxes.back());
          if (!Answers.empty()) {
            const int32_t Answer = Answers.front();
            Answers.pop_front();
            return Answer;
          }
          return (Flags & kMbButtonMask) == kMbYesNo ? kIdYes : kIdOk;
        });
  }
  ~TMessageBoxScript() { SetMessageBoxHandler(Old); }
  TMessageBoxScript(const TMessageBoxScript&) = delete;
  TMessageBoxScript& operator=(const TMessageBoxScript&) = delete;

  std::vector<TBoxRecord> Boxes;
  std::deque<int32_t> Answers;
  std::function<void(const TBoxRecord&)> OnBox;

private:
  TMessageBoxHandler Old;
};

// Records what would be opened through the desktop instead of opening it, and answers Answer.
class TShellScript {
public:
  TShellScript() {
    Old = SetShellOpenHandler(
        [this](const std::string& File, const std::string&, const std::string&, int32_t) {
          Opened.push_back(File);
          return Answer;
        });
  }
  ~TShellScript() { SetShellOpenHandler(Old); }
  TShellScript(const TShellScript&) = delete;
  TShellScript& operator=(const TShellScript&) = delete;

  std::vector<std::string> Opened;
  int32_t Answer = kShellOk;

private:
  TShellOpenHandler Old;
};

// A home folder and an RDB folder side by side in one temporary folder.
struct TFixture {
  explicit TFixture(const std::string& Tag)
      : Temp(Tag), Home(Temp.SubFolder("home")), Rdb(Temp.SubFolder("RDB")) {}
  TTempFolder Temp;
  std::string Home;
  std::string Rdb;

  std::string Config() const { return Home + "config.ini"; }
  void WriteConfig(std::vector<TIniValue> Values) const { WriteConfigIni(Config(), Values); }
  // The value of a key in config.ini, or "<missing>".
  std::string Stored(const std::string& Section, const std::string& Key) const {
    std::string Text;
    if (!ReadIniFile(Config(), Text))
      return "<missing>";
    auto Value = TIniDocument(Text).FindValue(Section, Key);
    return Value ? *Value : "<missing>";
  }
  size_t KeyCount(const std::string& Section) const {
    std::string Text;
    if (!ReadIniFile(Config(), Text))
      return 0;
    return TIniDocument(Text).KeyNames(Section).size();
  }
};

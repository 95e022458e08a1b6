#pragma once
// Work done on the shared pool brings its result back to the window's thread through this: a
// receiver holds a TWindowPost, hands its Poster to the job, and the job posts a function that
// then runs on the window's thread, unless the receiver has gone by then, when it is dropped
// unrun. So a receiver never waits for its jobs to end before it goes.

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

class TWindowPoster {
public:
  TWindowPoster() = default;
  // Runs Function on the receiver's thread soon; false, and nothing runs, when the receiver is
  // gone. Any thread may post.
  bool Post(std::function<void()> Function) const;

private:
  friend class TWindowPost;
  struct TTarget {
    std::mutex Mutex;
    QObject* Context = nullptr; // gone with the receiver
  };
  explicit TWindowPoster(std::shared_ptr<TTarget> Target) : Target(std::move(Target)) {}
  std::shared_ptr<TTarget> Target;
};

class TWindowPost {
public:
  TWindowPost();  // on the thread the posted functions are to run on
  ~TWindowPost(); // what was posted and has not run yet is dropped
  TWindowPost(const TWindowPost&) = delete;
  TWindowPost& operator=(const TWindowPost&) = delete;

  TWindowPoster Poster() const { return TWindowPoster(Target); }

private:
  std::shared_ptr<TWindowPoster::TTarget> Target;
};

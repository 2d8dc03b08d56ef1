// The single-instance guard: the application identifier as a name on the session bus. The
// first launch owns it; a later one hands its command line to the owner, as GApplication's
// own remote launch does, and ends.
#pragma once

#include <gio/gio.h>

#include <string>
#include <utility>

namespace vb::platform {

class SingleInstance {
 public:
  explicit SingleInstance(std::string app_id) : app_id_(std::move(app_id)) {}
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  enum class Outcome {
    primary,      // the name is ours: this launch runs the program
    handed_over,  // another process owns it and was given this launch (or did not answer)
    failed,       // no bus or no name: `error` says why
  };
  Outcome claim(std::string& error);

  // Give the name up before this process image is replaced, and take it back if that
  // failed. Both wait for the bus's answer.
  void release();
  void reclaim();

 private:
  std::string app_id_;
  GDBusConnection* bus_ = nullptr;  // held for the whole run: our name lives with it
};

}  // namespace vb::platform

#include "app/update_handover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vb::app {
namespace {

class Recorder final : public UpdateHandover {
 public:
  void remove_tray() override { calls.push_back("remove tray"); }
  void build_tray() override { calls.push_back("build tray"); }
  void hide_windows() override { calls.push_back("hide windows"); }
  void show_beacon() override { calls.push_back("show beacon"); }
  void release_single_instance() override { calls.push_back("release name"); }
  void reclaim_single_instance() override { calls.push_back("reclaim name"); }
  std::vector<std::string> calls;
};

TEST(UpdateHandover, TheProgramStepsAsideForTheNewVersion) {
  Recorder program;
  take_down_for_update(program);
  EXPECT_EQ(program.calls,
            (std::vector<std::string>{"remove tray", "hide windows", "release name"}));
}

// After a failed start the name comes back before anything else, so a launch in between
// finds this instance rather than starting a second one; the beacon then shows the failure.
TEST(UpdateHandover, AFailedStartBringsTheProgramBack) {
  Recorder program;
  take_down_for_update(program);
  program.calls.clear();
  bring_back_after_failed_start(program);
  EXPECT_EQ(program.calls, (std::vector<std::string>{"reclaim name", "build tray", "show beacon"}));
}

}  // namespace
}  // namespace vb::app

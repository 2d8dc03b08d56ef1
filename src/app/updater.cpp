// The self-updater over the running program: the update check and its event, the schedule
// thread, and the installation that puts the new version in this program's place.
#include <chrono>
#include <future>
#include <thread>

#include "app/app.h"
#include "app/update_handover.h"
#include "core/app_config.h"
#include "core/build_config.h"
#include "core/update_event.h"
#include "core/update_install.h"
#include "core/update_schedule.h"
#include "platform/http_client.h"
#include "platform/self_update.h"
#include "platform/threads.h"

namespace vb::app {
namespace {

// The updater's product token, sent as its user-agent.
HttpResult get_as_updater(const std::string& url, const HttpHeaders& headers) {
  return platform::http_get(url, headers, std::string(kPackageName) + "/" + kVersion);
}

// Everything a check or an installation needs, built anew for each one.
struct Updater {
  UpdaterConfig config;
  platform::RunningProgram running;
};

std::optional<Updater> build_updater(std::string* error) {
  Updater updater;
  updater.config.endpoints = {update_endpoint()};
  updater.config.running_version = kVersion;
  updater.config.target = kTarget;
  updater.config.arch = kArch;
  updater.config.bundle_kind = build::kBundleKind;
  auto running = platform::running_program(error);
  if (!running) return std::nullopt;
  updater.running = std::move(*running);
  updater.running.product_name = kProductName;
  updater.running.package_name = kPackageName;
  return updater;
}

// The running program's tray, windows and name, as an installation takes them down and
// brings them back.
class ProgramHandover final : public UpdateHandover {
 public:
  explicit ProgramHandover(App& app) : app_(app) {}
  void remove_tray() override {
    app_.host->invoke_sync([this] { app_.tray.reset(); });
  }
  void build_tray() override {
    app_.host->invoke_sync([this] { app::build_tray(app_); });
  }
  void hide_windows() override { app_.host->hide_all(); }
  void show_beacon() override { app_.host->show(kBeaconLabel); }
  void release_single_instance() override { app_.host->release_single_instance(); }
  void reclaim_single_instance() override { app_.host->reclaim_single_instance(); }

 private:
  App& app_;
};

class InstallEnv : public UpdateInstallEnv {
 public:
  InstallEnv(App& app, const platform::RunningProgram& running) : app_(app), running_(running) {}

  HttpResult get(const std::string& url, const HttpHeaders& headers) override {
    return get_as_updater(url, headers);
  }
  void emit_update(const UpdateEventPayload& payload) override { emit_update_event(app_, payload); }
  std::optional<std::string> check_install_place() override {
    return platform::check_program_folder(running_);
  }
  std::string install(std::string package, PackageKind kind, const OfferedUpdate& update) override {
    // Everything that can fail before the start is done before the tray and the windows go.
    ProgramHandover program(app_);
    return platform::install_program(
        package, kind == PackageKind::kZip, update.version, running_,
        [&] { take_down_for_update(program); }, [&] { bring_back_after_failed_start(program); });
  }

 private:
  App& app_;
  const platform::RunningProgram& running_;
};

void report_check(App& app, const CheckResult& result, bool manual) {
  if (auto event = check_outcome_event(result, manual)) emit_update_event(app, *event);
}

// Runs a check as a task on the runtime's network workers and then `done`, if given. A check
// whose task cannot be started has failed with the system's text, and `done` runs at once.
void start_update_check(App& app, bool manual, std::function<void()> done) {
  auto error = platform::run_task(TaskLane::kNetwork, [&app, manual, done] {
    run_update_check(app, manual);
    if (done) done();
  });
  if (error) {
    report_check(app, {CheckResult::kFailed, {}, *error}, manual);
    if (done) done();
  }
}

}  // namespace

std::string update_endpoint() {
  return std::string(build::kUpdateBase) + "/latest.json";
}

void emit_update_event(App& app, const UpdateEventPayload& payload) {
  app.host->emit_all(kUpdateEvent, update_event_json(payload));
}

void run_update_check(App& app, bool manual) {
  std::string error;
  auto updater = build_updater(&error);
  const CheckResult result = updater ? check_for_update(updater->config, get_as_updater)
                                     : CheckResult{CheckResult::kFailed, {}, error};
  report_check(app, result, manual);
}

void run_tray_update_check(App& app) {
  start_update_check(app, true, nullptr);
}

void run_update_schedule(App& app) {
  vb::pace_update_checks([](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); },
                         [&app] {
                           std::promise<void> done;
                           start_update_check(app, false, [&done] { done.set_value(); });
                           done.get_future().wait();
                         });
}

std::optional<std::string> install_update(App& app) {
  std::string error;
  auto updater = build_updater(&error);
  if (!updater) return error;
  InstallEnv env(app, updater->running);
  return install_update_flow(updater->config, build::kMinisignPublicKey, env);
}

}  // namespace vb::app

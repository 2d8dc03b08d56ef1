// The running program: the host, the shared settings state and the tray, and the routines
// that the setup sequence, the tray, the commands and the threads share.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/app_state.h"
#include "core/media_session.h"
#include "platform/host.h"
#include "platform/tray.h"

namespace vb {
struct UpdateEventPayload;
}

namespace vb::app {

struct App {
  std::unique_ptr<platform::Host> host;
  std::atomic<AppState*> state{nullptr};  // registered once by setup_app, never freed
  std::unique_ptr<platform::Tray> tray;
  ShownPlayer shown_player;  // the media player the beacon shows
};

// The beacon's notices, from the hook endpoint; each replaces the one before it.
inline constexpr const char* kNotifyEvent = "notify";

// The compiled-in configuration the host builds the application from: the beacon window.
// build_app_context makes it on the configuration thread and ends the process when the
// program's version is not a semantic version.
struct AppConfiguration {
  platform::WindowSpec beacon;
};
AppConfiguration build_app_context();
// What the host is told of this program: its identity, folders and event rules.
platform::HostSettings host_settings();

void setup_app(App& app);
bool on_beacon_window_event(const std::string& label);  // a close request; true refuses it
void on_second_instance(App& app);
void open_settings_window(App& app);
void place_beacon_window(platform::Host& host);
bool handle_command(App& app, platform::PageCommand& command);
void track_cursor(platform::Host& host);
void watch_downloads(App& app, std::string folder);  // thread body, for the life of the process
void watch_media_session(App& app);
void run_media_command(App& app, const std::string& action);
// Runs a press (run_media_command) on the media lane of workers and returns at once; a press
// that cannot get a worker is dropped, with a line on standard error.
void start_media_command(App& app, std::string action);
void build_tray(App& app);  // main thread

// The self-updater.
std::string update_endpoint();  // the feed: the update host's /latest.json
void emit_update_event(App& app, const UpdateEventPayload& payload);
void run_update_check(App& app, bool manual);
void run_tray_update_check(App& app);  // starts a manual check and does not wait for it
void run_update_schedule(App& app);    // the schedule thread's body; never returns
// Nothing newer offered: nullopt. Otherwise the failure's text; on success the process has
// become the new version and this never returns.
std::optional<std::string> install_update(App& app);

// settings.json in the configuration folder, or nothing when that cannot be resolved.
std::optional<std::filesystem::path> settings_path();
void save_settings_file(const Settings& settings);
// The settings of the file, or nothing when it is missing, unreadable or invalid; a file that
// is there but cannot be used is moved aside to settings.json.broken.
std::optional<Settings> read_settings_file(const std::filesystem::path& path);
std::optional<Settings> load_settings();  // read_settings_file at settings_path
void apply_autostart(bool wanted);

}  // namespace vb::app

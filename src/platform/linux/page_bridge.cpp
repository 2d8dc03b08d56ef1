// The native end of the page bridge: a page's message is judged (core/page_message.h), then
// run by the host or handed to the program; answers and events go back as script calls in
// the bridge's own script world.
#include <memory>
#include <optional>

#include "core/json_text.h"
#include "core/page_message.h"
#include "platform/linux/bridge_scripts.h"
#include "platform/linux/host_impl.h"

namespace vb::platform {
namespace {

// Under a flood, the newest payload of a kind follows the previous one no sooner than this.
// The page shows only the newest anyway, and every script call we make leaves WebKit's web
// process a little larger for good: a flood of notices must cost a handful of calls, not
// one per round trip (thousands a second).
constexpr unsigned kNewestGapMs = 100;

void send_to_page(WebKitWebView* view, const char* fn, const std::string& text,
                  GAsyncReadyCallback finished = nullptr, gpointer data = nullptr) {
  std::string script = std::string("window.") + fn + "(";
  append_json_string(script, text);
  script += ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                      finished, data);
}

std::string event_text(const std::string& event, const std::string& payload) {
  return JsonObjectWriter().add_string("event", event).add_json("payload", payload).finish();
}

void run_host_command(HostWindow* w, const PageVerdict& call) {
  switch (call.host_command) {
    case HostCommand::listen:
      w->listened.insert(call.event);
      break;
    case HostCommand::start_dragging: {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
      gint x = 0, y = 0;
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
      break;
    }
    case HostCommand::toggle_maximize:
      // A window that cannot be resized cannot be maximised either.
      if (!w->resizable) break;
      if (gtk_window_is_maximized(GTK_WINDOW(w->window))) {
        gtk_window_unmaximize(GTK_WINDOW(w->window));
      } else {
        gtk_window_maximize(GTK_WINDOW(w->window));
      }
      break;
  }
}

}  // namespace

void Host::Impl::answer(WebKitWebView* view, long long id, bool ok, const std::string& value) {
  if (!alive(view)) return;  // the window went away meanwhile
  JsonObjectWriter text;
  text.add_integer("id", id).add_bool("ok", ok);
  if (ok) {
    text.add_json("value", value.empty() ? std::string_view("null") : std::string_view(value));
  } else {
    text.add_string("error", value);
  }
  send_to_page(view, "__vbAnswer", text.finish());
}

void Host::Impl::on_message(HostWindow* w, const std::string& text) {
  const char* uri = webkit_web_view_get_uri(w->view);
  const std::string own_origin = origin();
  const PageCaller caller{key, w->label, w->host_commands, uri ? uri : "", own_origin};
  PageVerdict call = judge_page_message(text, caller);
  if (call.route == PageVerdict::Route::drop) return;  // unanswered: not a call of this run

  WebKitWebView* view = w->view;
  auto reply = [this, view, id = call.id](bool ok, std::string value) {
    if (id == 0) return;  // drag presses expect no answer
    auto deliver_answer = [this, view, id, ok, value = std::move(value)] {
      answer(view, id, ok, value);
    };
    if (on_main()) {
      deliver_answer();
    } else {
      self->post(deliver_answer);
    }
  };
  switch (call.route) {
    case PageVerdict::Route::drop:
      return;
    case PageVerdict::Route::refuse:
      return reply(false, call.refusal);
    case PageVerdict::Route::host:
      run_host_command(w, call);
      return reply(true, "null");
    case PageVerdict::Route::program: {
      PageCommand command{call.command, std::move(call.args), w->label, reply};
      if (!handlers.command || !handlers.command(command)) {
        reply(false, "command " + call.command + " not found");
      }
      return;
    }
  }
}

void Host::Impl::deliver(HostWindow* w, const std::string& event, const std::string& payload) {
  if (!w->listened.count(event)) return;  // nobody listens: the event is lost
  send_to_page(w->view, "__vbEvent", event_text(event, payload));
}

NewestOnly& Host::Impl::newest_stream(const std::string& label, const std::string& event) {
  std::lock_guard lock(newest_mu);
  return newest[{label, event}];  // never erased: the reference stays good
}

// Any thread: keeps `payload` as the newest of its kind, and has it sent when nothing of
// that kind is on its way to the page.
void Host::Impl::offer_newest(const std::string& label, const std::string& event,
                              std::string payload) {
  if (newest_stream(label, event).offer(std::move(payload))) {
    self->post([this, label, event] { send_newest(label, event); });
  }
}

// Main thread: hands the newest waiting one to the page. The next one goes only once the
// page has run this one, and kNewestGapMs later, so neither our queue nor the page's grows
// under a flood. A payload that finds the stream idle goes at once.
void Host::Impl::send_newest(const std::string& label, const std::string& event) {
  NewestOnly& stream = newest_stream(label, event);
  std::optional<std::string> payload = stream.take();
  if (!payload) return;
  auto next = [this, label, event] { send_newest(label, event); };
  HostWindow* w = find(label);
  if (!w || !w->listened.count(event)) {  // lost, as any event nobody listens to
    if (stream.done()) self->post(next);
    return;
  }
  struct Sent {
    Impl* impl;
    std::string label, event;
  };
  send_to_page(
      w->view, "__vbEvent", event_text(event, *payload),
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                         result, nullptr)) {
          g_object_unref(value);
        }
        Impl* impl = sent->impl;
        if (impl->newest_stream(sent->label, sent->event).done()) {
          impl->post_after(kNewestGapMs, [impl, label = sent->label, event = sent->event] {
            impl->send_newest(label, event);
          });
        }
      },
      new Sent{this, label, event});
}

}  // namespace vb::platform

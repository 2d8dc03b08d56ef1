// The bare floor of a start-up: one GTK window with one WebKitGTK view that shows a time in the
// place and colours of the beacon's clock, and nothing else (no application object, no session
// bus name, no settings, no page loader, no bridge). bench/startup.mjs times it with
// clock_probe to its first frame the same way as the program, so the program's figure can be
// read against what WebKit alone costs on this machine.
//
// The window covers the beacon window's place (x 640..1280, y 0..240 of the screen) and the
// page draws the time, sand (#E8DCC7) on the bark (#2B231D), centred in the probe's box
// (x 905..1015, y 16..42). As the program does, it has WebKit draw with Skia on the CPU.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

constexpr char kPage[] = R"(<!doctype html>
<html><body style="margin:0;background:#2B231D">
<div style="position:absolute;top:16px;left:0;right:0;text-align:center;
            font:600 20px/26px sans-serif;color:#E8DCC7">12:34</div>
</body></html>)";

}  // namespace

int main(int argc, char** argv) {
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare view");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 240);
  gtk_window_move(GTK_WINDOW(window), 640, 0);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// The bare floor of a start-up: one GTK window with one WebKitGTK view that shows a time in the
// place and colours of the beacon's clock, and nothing else (no application object, no session
// bus name, no settings, no page loader, no bridge). bench/startup.mjs times it with
// clock_probe to its first frame the same way as the program, so the program's figure can be
// read against what WebKit alone costs on this machine.
//
// The window covers the beacon window's place (x 640..1280, y 0..240 of the screen) and the
// page draws the time, sand (#E8DCC7) on the bark (#2B231D), centred in the probe's box
// (x 905..1015, y 16..42). As the program does, it has WebKit draw with Skia on the CPU.
//
// With `--breathe STYLE_SHEET` it is instead the floor of the beacon's breath: a transparent
// window composited as the beacon's is, showing one accent pill on a layer of its own that
// breathes by the beacon's own rules (the style sheet's `#gooA` rules, read at run time, so
// the probe always breathes as the page does). bench/idle.mjs sets its CPU use beside ours.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kPage[] = R"(<!doctype html>
<html><body style="margin:0;background:#2B231D">
<div style="position:absolute;top:16px;left:0;right:0;text-align:center;
            font:600 20px/26px sans-serif;color:#E8DCC7">12:34</div>
</body></html>)";

// The accent pill with its rim, where the beacon's rests, in the accent layer's box.
constexpr char kBreathPage[] = R"(<!doctype html>
<html><head><style>%s</style></head><body class="breathe" style="margin:0;background:transparent">
<div id="gooA" style="position:absolute;top:0;left:185px;width:270px;height:108px">
<div style="position:absolute;top:8px;left:38px;width:194px;height:42px;border-radius:22px;
            background:#C66B3D;box-shadow:0 0 7px #C66B3D"></div></div>
</body></html>)";

gboolean clear_window(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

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

  const bool breathe = argc == 3 && std::strcmp(argv[1], "--breathe") == 0;
  GtkWidget* view;
  if (breathe) {
    gchar* sheet = nullptr;
    if (!g_file_get_contents(argv[2], &sheet, nullptr, nullptr)) return 2;
    gtk_widget_set_visual(window, gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)));
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(clear_window), nullptr);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, nullptr));
    g_object_unref(settings);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gchar* page = g_strdup_printf(kBreathPage, sheet);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
    g_free(page);
    g_free(sheet);
  } else {
    view = webkit_web_view_new();
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

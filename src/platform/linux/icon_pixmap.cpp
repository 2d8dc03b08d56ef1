/*
 * Converts PNG bytes into the one-entry a(iiay) GVariant that a StatusNotifierItem's IconPixmap
 * carries. A GdkPixbuf loader decodes the image, and anything that does not decode to 8-bit RGB
 * fails with a reason. Each pixel is then rewritten as A, R, G, B bytes, fully opaque when the
 * image has no alpha channel, and packed together with its width and height.
 */
#include "platform/linux/icon_pixmap.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

namespace vb::platform {

GVariant* icon_pixmaps_from_png(const std::string& png, std::string* error) {
  GError* err = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &err);
  if (loader != nullptr) {
    // Close reports its own errors only after a successful write; after a failed write the loader
    // is still closed, but with a null error so that err keeps the write's reason.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                &err)) {
      gdk_pixbuf_loader_close(loader, &err);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
  }
  // The pixbuf belongs to the loader, so its pixels stay valid only until the loader is released
  // after the copy loop.
  GdkPixbuf* pixbuf =
      (loader != nullptr && err == nullptr) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    *error = std::string("the tray icon is not a readable PNG image") +
             (err != nullptr ? std::string(": ") + err->message : std::string());
    if (err != nullptr) g_error_free(err);
    if (loader != nullptr) g_object_unref(loader);
    return nullptr;
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<guchar> argb(static_cast<size_t>(width) * height * 4);
  guchar* out = argb.data();
  for (int y = 0; y < height; ++y) {
    // Rows start at the rowstride rather than at width times channels, because rows may be padded.
    const guchar* p = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += channels) {
      *out++ = alpha ? p[3] : 0xff;
      *out++ = p[0];
      *out++ = p[1];
      *out++ = p[2];
    }
  }
  g_object_unref(loader);

  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(
      &builder, "(ii@ay)", width, height,
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guchar)));
  return g_variant_builder_end(&builder);
}

}  // namespace vb::platform

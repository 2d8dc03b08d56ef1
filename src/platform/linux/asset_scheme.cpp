/*
 * Serves the embedded asset set to WebKit under a custom scheme and sets the program's default
 * window icon from it. serve_asset looks up the request path, streams the bytes from memory, and
 * attaches the content type both to the response and to its header list. register_asset_scheme
 * hooks it into the context and marks the scheme secure and CORS-enabled.
 */
#include "platform/linux/asset_scheme.h"

#include <string>
#include <utility>

#include "platform/assets.h"

namespace vb::platform {
namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // An empty or missing path asks for the root, "/".
  auto asset = load_asset(path && *path ? path : "/");
  if (!asset) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The bytes move to the heap and are tied to the stream through the "vb-bytes" data. The
  // stream's own free function therefore does nothing, and the string is deleted when the stream's
  // last reference goes.
  auto* bytes = new std::string(std::move(asset->bytes));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes->data(), gssize(bytes->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "vb-bytes", bytes,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(bytes->size()));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  // fetch() sees the type only through the header list.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const std::string& scheme) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme.c_str());
}

void set_default_window_icon() {
  auto icon = load_asset("/icon.png");
  if (!icon) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Both the write and the close must succeed before a pixbuf exists; otherwise the default icon
  // is left as it was.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->bytes.data()),
                              icon->bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);
}

}  // namespace vb::platform

/*
 * Checks that content_type_for maps a path's extension to a MIME type, adding a UTF-8 charset on
 * text and octet-stream when there is none.
 */
#include "core/content_type.h"

#include <gtest/gtest.h>

TEST(ContentType, ByExtension) {
  EXPECT_EQ(vb::content_type_for("/beacon.html"), "text/html; charset=utf-8");
  EXPECT_EQ(vb::content_type_for("/hot.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(vb::content_type_for("/icon.png"), "image/png");
  EXPECT_EQ(vb::content_type_for("/fonts/lora-latin-600-normal.woff2"), "font/woff2");
  EXPECT_EQ(vb::content_type_for("/README"), "application/octet-stream");
}

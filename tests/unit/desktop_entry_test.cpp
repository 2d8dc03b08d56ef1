/*
 * Tests desktop_exec_quote, which wraps a program path in double quotes for an Exec line, and
 * autostart_entry_text, which builds the whole autostart entry around it.
 */
#include "core/desktop_entry.h"

#include <gtest/gtest.h>

TEST(DesktopEntry, ExecArgumentQuoting) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/usr/bin/varrow-beacon", R"("/usr/bin/varrow-beacon")"},
      {"/home/a b/varrow-beacon", R"("/home/a b/varrow-beacon")"},
      // \" in the Exec rules, each backslash doubled again by the file's own escapes
      {"/x\"y", R"("/x\\"y")"},
      {"/x$HOME`id`", R"("/x\\$HOME\\`id\\`")"},
      {"/x\\y", R"("/x\\\\y")"},
      {"/100%/run", R"("/100%%/run")"},
  };
  for (const Case& c : cases) EXPECT_EQ(vb::desktop_exec_quote(c.in), c.out) << c.in;
}

TEST(DesktopEntry, WholeEntry) {
  // The entry ends with a newline after its last key, and Exec holds the path exactly as
  // desktop_exec_quote quotes it.
  EXPECT_EQ(vb::autostart_entry_text("Varrow Beacon", "/opt/vb/varrow-beacon"),
            "[Desktop Entry]\nType=Application\nName=Varrow Beacon\n"
            "Exec=\"/opt/vb/varrow-beacon\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

#include "core/loader_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using vb::LoaderAnswers;

// The staged program as the loader was given it, and the name the texts use instead.
const std::string kStaged = "/opt/beacon/.varrow-beacon.update-AbC123";
const std::string kShown = "varrow-beacon";

// What the loader's trace prints for a program whose libraries all resolve.
const std::string kListed =
    "\tlinux-vdso.so.1 (0x00007ffd5a3f1000)\n"
    "\tlibzip.so.4 => /lib/x86_64-linux-gnu/libzip.so.4 (0x00007f2d1c0a8000)\n"
    "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f2d1bec6000)\n"
    "\t/lib64/ld-linux-x86-64.so.2 (0x00007f2d1c0f2000)\n";

TEST(LoaderReport, NamesWhatIsMissingAsTheLoaderPutIt) {
  struct Case {
    const char* name;
    LoaderAnswers answers;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"everything resolves", {0, 0, kListed, ""}, std::nullopt},
      {"a notice that changes nothing",
       {0, 0, kListed,
        "ERROR: ld.so: object 'libgone.so' from /etc/ld.so.preload cannot be preloaded (cannot "
        "open shared object file): ignored.\n"},
       std::nullopt},
      // A loader that stops at the first library it cannot open (--list does), with 127.
      {"a library not found",
       {0, 127, "",
        kStaged + ": error while loading shared libraries: libvb-missing.so.1: cannot open shared "
                  "object file: No such file or directory\n"},
       "libvb-missing.so.1: cannot open shared object file: No such file or directory"},
      // A missing symbol version is printed, and the trace goes on and ends with 0.
      {"a symbol version not found",
       {0, 0, kListed,
        kStaged +
            ": /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.99' not found (required "
            "by " +
            kStaged + ")\n"},
       "/lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.99' not found (required by "
       "varrow-beacon)"},
      {"two versions, one of them needed by a library",
       {0, 0, kListed,
        kStaged +
            ": /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.99' not found (required "
            "by " +
            kStaged + ")\n" + kStaged +
            ": /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.98' not found (required by "
            "/lib/x86_64-linux-gnu/libzip.so.4)\n"},
       "/lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.99' not found (required by "
       "varrow-beacon); /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.98' not found "
       "(required by /lib/x86_64-linux-gnu/libzip.so.4)"},
      // The trace form (LD_TRACE_LOADED_OBJECTS) lists a missing library and goes on.
      {"the trace form's not found",
       {0, 0,
        "\tlinux-vdso.so.1 (0x00007ffd5a3f1000)\n\tlibvb-missing.so.1 => not found\n" + kListed,
        ""},
       "libvb-missing.so.1 => not found"},
      // With every relocation processed, a symbol that no library defines is printed for
      // each object that binds it, and the trace goes on and ends with 0.
      {"a symbol no library defines",
       {0, 0, kListed, "undefined symbol: webkit_new_in_2_52\t(/opt/beacon/libvbextra.so.1)\n"},
       "undefined symbol: webkit_new_in_2_52 (/opt/beacon/libvbextra.so.1)"},
      {"symbols undefined in the program and in a library, beside a missing library",
       {0, 0, "\tlibvb-missing.so.1 => not found\n" + kListed,
        "undefined symbol: zip_new\t(" + kStaged +
            ")\nundefined symbol: vb_gone\t(/opt/beacon/libvbextra.so.1)\n"},
       "libvb-missing.so.1 => not found; undefined symbol: zip_new (varrow-beacon); undefined "
       "symbol: vb_gone (/opt/beacon/libvbextra.so.1)"},
      {"a library of the wrong class",
       {0, 127, "",
        kStaged +
            ": error while loading shared libraries: libzip.so.4: wrong ELF class: ELFCLASS32\n"},
       "libzip.so.4: wrong ELF class: ELFCLASS32"},
      // Refused in a form not known here: the status and the loader's own words.
      {"the loader cannot handle the file",
       {1, 0, "", ""},
       "the dynamic loader cannot load varrow-beacon (exit status 1)"},
      {"listing failed without a known line",
       {0, 127, "", kStaged + ": something new went wrong\nand went on\n"},
       "the dynamic loader cannot load varrow-beacon (exit status 127): varrow-beacon: something "
       "new went wrong; and went on"},
      {"killed", {0, -1, "", ""}, "the dynamic loader cannot load varrow-beacon (exit status -1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vb::loader_refusal(c.answers, kStaged, kShown), c.refusal) << c.name;
  }
}

TEST(LoaderReport, ALoaderThatDoesNotAnswerIsSaidWithItsLimit) {
  EXPECT_EQ(vb::loader_silent_text(kShown, std::chrono::seconds(30)),
            "the dynamic loader did not answer within 30 s whether it can load varrow-beacon");
}

}  // namespace

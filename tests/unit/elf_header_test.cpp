#include "core/elf_header.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vb::ElfTarget;

// The first 20 bytes of an ELF header: identification, e_type (ET_DYN) and e_machine, the
// machine written in the header's own byte order.
std::string header(unsigned char elf_class, unsigned char data, unsigned machine) {
  std::string h(
      "\x7f"
      "ELF",
      4);
  h += char(elf_class);
  h += char(data);
  h += std::string("\x01\x00", 2) + std::string(8, '\0');
  const std::string type = data == 2 ? std::string("\x00\x03", 2) : std::string("\x03\x00", 2);
  h += type;
  const char lo = char(machine & 0xff), hi = char(machine >> 8);
  h += data == 2 ? std::string{hi, lo} : std::string{lo, hi};
  return h;
}

const std::string kX86_64 = header(2, 1, 62);

TEST(ElfHeader, ReadsClassByteOrderAndMachine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<ElfTarget> target;
  };
  const Case cases[] = {
      {"x86-64", kX86_64, ElfTarget{2, 1, 62}},
      {"AArch64", header(2, 1, 183), ElfTarget{2, 1, 183}},
      {"i386", header(1, 1, 3), ElfTarget{1, 1, 3}},
      {"big-endian s390x", header(2, 2, 22), ElfTarget{2, 2, 22}},
      {"a machine number above 255", header(2, 1, 258), ElfTarget{2, 1, 258}},
      {"big-endian, the same number", header(2, 2, 258), ElfTarget{2, 2, 258}},
      {"the whole header and more", kX86_64 + std::string(200, 'x'), ElfTarget{2, 1, 62}},
      {"cut before e_machine ends", kX86_64.substr(0, 19), std::nullopt},
      {"empty", "", std::nullopt},
      {"not ELF", "MZ" + kX86_64.substr(2), std::nullopt},
      {"class none", header(0, 1, 62), std::nullopt},
      {"class 3", header(3, 1, 62), std::nullopt},
      {"byte order none", header(2, 0, 62), std::nullopt},
      {"byte order 3", header(2, 3, 62), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vb::elf_target(c.bytes), c.target) << c.name;
  }
}

TEST(ElfHeader, OnlyTheSameClassByteOrderAndMachineRunsHere) {
  struct Case {
    const char* name;
    std::string program;
    std::string running;
    bool same;
  };
  const Case cases[] = {
      {"the same machine", kX86_64 + "rest of a program", kX86_64, true},
      {"AArch64 on x86-64", header(2, 1, 183), kX86_64, false},
      {"x86-64 on AArch64", kX86_64, header(2, 1, 183), false},
      {"32-bit x86-64 (x32) on x86-64", header(1, 1, 62), kX86_64, false},
      {"big-endian on little-endian", header(2, 2, 62), kX86_64, false},
      {"i386 on x86-64", header(1, 1, 3), kX86_64, false},
      {"a cut header", kX86_64.substr(0, 18), kX86_64, false},
      {"not ELF", std::string(64, 'x'), kX86_64, false},
      {"nothing known of the running one", kX86_64, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vb::same_elf_target(c.program, c.running), c.same) << c.name;
  }
}

}  // namespace

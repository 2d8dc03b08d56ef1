/*
 * Tests the ELF readers on hand-built bytes and on this test's own executable. header builds the
 * first 20 bytes for a chosen class, byte order and machine; program_with adds a program header
 * table and, when asked, an interpreter path; own_interpreter reads the interpreter the loader
 * used. elf_target, same_elf_target and elf_interpreter are checked against these, including cut,
 * foreign and malformed inputs.
 */
#include "core/elf_header.h"

#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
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
  // EI_VERSION 1 and EI_OSABI 0, then zero padding up to the 16 identification bytes.
  h += std::string("\x01\x00", 2) + std::string(8, '\0');
  // e_type 3 (ET_DYN), its two bytes ordered by the data byte: 2 is big-endian, anything else
  // little-endian.
  const std::string type = data == 2 ? std::string("\x00\x03", 2) : std::string("\x03\x00", 2);
  h += type;
  const char lo = char(machine & 0xff), hi = char(machine >> 8);
  // e_machine: 258 becomes bytes 02 01 in little-endian order and 01 02 in big-endian order.
  h += data == 2 ? std::string{hi, lo} : std::string{lo, hi};
  return h;
}

const std::string kX86_64 = header(2, 1, 62);

// elf_target needs all 20 bytes through e_machine, the magic, and a class and byte order of 1 or
// 2; 19 bytes or any other value gives nullopt, while bytes after the header are ignored.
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

// Class, byte order and machine must all match; if either side cannot be read the answer is false.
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

// `value` as `size` bytes at `at` of `bytes`, in the given byte order.
void put(std::string& bytes, std::size_t at, std::uint64_t value, int size, bool little) {
  // Byte i holds bits 8i to 8i+7 of value; big-endian puts it at the mirrored position, so 0x0102
  // in two bytes is 02 01 little-endian and 01 02 big-endian.
  for (int i = 0; i < size; ++i) {
    bytes[at + (little ? i : size - 1 - i)] = char(value >> (8 * i) & 0xff);
  }
}

// An ELF file with two program headers, PT_LOAD and then PT_INTERP (unless `interpreter` is
// nullptr: then PT_NOTE), and the interpreter's path with its NUL after the table.
std::string program_with(unsigned char elf_class, unsigned char data, const char* interpreter) {
  const bool wide = elf_class == 2;
  const bool little = data == 1;
  const std::size_t header_size = wide ? 64 : 52;
  const std::size_t entry_size = wide ? 56 : 32;
  std::string bytes = header(elf_class, data, wide ? 62 : 3);
  bytes.resize(header_size + 2 * entry_size, '\0');
  put(bytes, wide ? 32 : 28, header_size, wide ? 8 : 4, little);  // e_phoff
  put(bytes, wide ? 54 : 42, entry_size, 2, little);              // e_phentsize
  put(bytes, wide ? 56 : 44, 2, 2, little);                       // e_phnum
  const std::size_t load = header_size;
  const std::size_t interp = header_size + entry_size;
  // p_type of the first entry is 1 (PT_LOAD); the second is 3 (PT_INTERP) or 4 (PT_NOTE).
  put(bytes, load, 1, 4, little);
  put(bytes, interp, interpreter ? 3 : 4, 4, little);
  const std::string path = interpreter ? std::string(interpreter) + '\0' : std::string();
  // The path sits right after the table, so p_offset is the table's end and p_filesz counts the
  // NUL; with no interpreter the size is zero.
  put(bytes, interp + (wide ? 8 : 4), bytes.size(), wide ? 8 : 4, little);   // p_offset
  put(bytes, interp + (wide ? 32 : 16), path.size(), wide ? 8 : 4, little);  // p_filesz
  return bytes + path;
}

// The interpreter of this test program, as the loader mapped it.
std::string own_interpreter() {
  std::string found;
  // dl_iterate_phdr calls the lambda per loaded object; the object's load address plus PT_INTERP's
  // p_vaddr points at the mapped path string.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_INTERP) {
            *static_cast<std::string*>(out) =
                reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          }
        }
        return 1;  // the first object is the program itself
      },
      &found);
  return found;
}

// elf_interpreter follows e_phoff, e_phentsize and e_phnum to the PT_INTERP entry and returns the
// path at its offset, even one naming no file; a cut table or path, an offset past the end, or no
// PT_INTERP gives nullopt.
TEST(ElfHeader, FindsTheProgramInterpreter) {
  const std::string wide = program_with(2, 1, "/lib64/ld-linux-x86-64.so.2");
  std::string offset_past_end = wide;
  // Overwrites p_offset of the interpreter entry (at 64 + 56, field 8 bytes in) with 1 MiB, far
  // past the end of the bytes.
  put(offset_past_end, 64 + 56 + 8, 1 << 20, 8, true);
  struct Case {
    const char* name;
    std::string program;
    std::optional<std::string> interpreter;
  };
  const Case cases[] = {
      {"64-bit little-endian", wide, "/lib64/ld-linux-x86-64.so.2"},
      {"32-bit little-endian", program_with(1, 1, "/lib/ld-linux.so.2"), "/lib/ld-linux.so.2"},
      {"64-bit big-endian", program_with(2, 2, "/lib/ld64.so.1"), "/lib/ld64.so.1"},
      {"a path that names no file", program_with(2, 1, "/nonexistent/ld.so"), "/nonexistent/ld.so"},
      {"a static program", program_with(2, 1, nullptr), std::nullopt},
      {"cut in the header table", wide.substr(0, 64 + 60), std::nullopt},
      {"cut in the path", wide.substr(0, wide.size() - 5), std::nullopt},
      {"the path's offset past the end", offset_past_end, std::nullopt},
      {"not ELF", "MZ" + wide.substr(2), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vb::elf_interpreter(c.program), c.interpreter) << c.name;
  }
}

// Reads this test's own executable from /proc/self/exe and expects the same path the loader used.
TEST(ElfHeader, FindsTheInterpreterOfARealProgram) {
  const std::string interpreter = own_interpreter();
  ASSERT_FALSE(interpreter.empty());
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string self{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(vb::elf_interpreter(self), interpreter);
}

}  // namespace

// The machine an ELF executable is built for, read from its header: the kernel refuses to
// start a program of another class, byte order or machine, so a new version that differs
// from the running one in any of them could never take its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vb {

struct ElfTarget {
  std::uint8_t elf_class = 0;  // 1: 32-bit, 2: 64-bit
  std::uint8_t data = 0;       // 1: little-endian, 2: big-endian
  std::uint16_t machine = 0;   // e_machine, e.g. 62 for x86-64, 183 for AArch64
  bool operator==(const ElfTarget&) const = default;
};

// nullopt when `header` is not the start of an ELF file of a known class and byte order.
std::optional<ElfTarget> elf_target(std::string_view header);

// Whether `program` is an ELF file built for the same class, byte order and machine as the
// ELF header `running`; false when either is not one.
bool same_elf_target(std::string_view program, std::string_view running);

// The program interpreter (the dynamic loader) that the ELF file `program` names in its
// PT_INTERP header; nullopt when it names none (a static program) or its program headers
// cannot be read (the kernel then refuses it at start).
std::optional<std::string> elf_interpreter(std::string_view program);

}  // namespace vb

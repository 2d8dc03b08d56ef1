/*
 * Reads an ELF file's class, byte order and machine from its identification bytes and e_machine.
 * It compares two headers on those three values. It also walks the program header table to return
 * the PT_INTERP path. Every field read past the ident bytes goes through a bounds-checked reader
 * in the file's own byte order.
 */
#include "core/elf_header.h"

namespace vb {
namespace {

// The identification bytes and e_machine sit at the same offsets in both classes.
constexpr std::size_t kClassAt = 4;
constexpr std::size_t kDataAt = 5;
constexpr std::size_t kMachineAt = 18;
// The program header type of a PT_INTERP entry.
constexpr std::uint32_t kPtInterp = 3;

// An unsigned number of `size` bytes at `at` in the file's byte order; nullopt past its end.
std::optional<std::uint64_t> read_number(std::string_view bytes, std::uint64_t at, int size,
                                         bool little_endian) {
  // `at` is tested against the size before the subtraction, so the remaining length cannot wrap.
  if (at > bytes.size() || bytes.size() - at < std::uint64_t(size)) return std::nullopt;
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    // For little-endian input the bytes are taken last to first so the most significant enters
    // first: bytes 01 02 with size 2 give 0x0201.
    const auto byte = std::uint8_t(bytes[at + (little_endian ? size - 1 - i : i)]);
    value = value << 8 | byte;
  }
  return value;
}

}  // namespace

std::optional<ElfTarget> elf_target(std::string_view header) {
  // At least 20 bytes are needed to reach both bytes of e_machine.
  if (header.size() < kMachineAt + 2 || header.substr(0, 4) != std::string_view("\x7f"
                                                                                "ELF",
                                                                                4)) {
    return std::nullopt;
  }
  ElfTarget target;
  target.elf_class = std::uint8_t(header[kClassAt]);
  target.data = std::uint8_t(header[kDataAt]);
  if ((target.elf_class != 1 && target.elf_class != 2) || (target.data != 1 && target.data != 2)) {
    return std::nullopt;
  }
  // Little-endian bytes 3E 00 give low 0x3E and high 0, so machine is 62.
  const auto low = std::uint8_t(header[kMachineAt + (target.data == 1 ? 0 : 1)]);
  const auto high = std::uint8_t(header[kMachineAt + (target.data == 1 ? 1 : 0)]);
  target.machine = std::uint16_t(low | high << 8);
  return target;
}

bool same_elf_target(std::string_view program, std::string_view running) {
  const auto a = elf_target(program);
  const auto b = elf_target(running);
  // False when either side is not a recognised ELF header.
  return a && b && *a == *b;
}

std::optional<std::string> elf_interpreter(std::string_view program) {
  const auto target = elf_target(program);
  if (!target) return std::nullopt;
  const bool wide = target->elf_class == 2;
  const bool little = target->data == 1;
  const auto number = [&](std::uint64_t at, int size) {
    return read_number(program, at, size, little);
  };
  // Where the program header table lies, and the size and number of its entries.
  const auto table = number(wide ? 32 : 28, wide ? 8 : 4);
  const auto entry_size = number(wide ? 54 : 42, 2);
  const auto count = number(wide ? 56 : 44, 2);
  if (!table || !entry_size || !count) return std::nullopt;
  for (std::uint64_t i = 0; i < *count; ++i) {
    // Each entry is read through `number`, so an entry beyond the data ends the search with
    // nullopt.
    const std::uint64_t entry = *table + i * *entry_size;
    const auto type = number(entry, 4);
    if (!type) return std::nullopt;
    if (*type != kPtInterp) continue;
    // p_offset and p_filesz lie at 8 and 32 in a 64-bit entry, and at 4 and 16 in a 32-bit one.
    const auto offset = number(entry + (wide ? 8 : 4), wide ? 8 : 4);
    const auto size = number(entry + (wide ? 32 : 16), wide ? 8 : 4);
    if (!offset || !size || *offset > program.size() || program.size() - *offset < *size) {
      return std::nullopt;
    }
    const std::string_view text = program.substr(*offset, *size);
    // The path is cut at its first NUL; without one the whole segment is returned.
    return std::string(text.substr(0, text.find('\0')));
  }
  // No PT_INTERP entry: a static program.
  return std::nullopt;
}

}  // namespace vb

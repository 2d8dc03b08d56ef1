#include "core/elf_header.h"

namespace vb {
namespace {

// The identification bytes and e_machine sit at the same offsets in both classes.
constexpr std::size_t kClassAt = 4;
constexpr std::size_t kDataAt = 5;
constexpr std::size_t kMachineAt = 18;

}  // namespace

std::optional<ElfTarget> elf_target(std::string_view header) {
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
  const auto low = std::uint8_t(header[kMachineAt + (target.data == 1 ? 0 : 1)]);
  const auto high = std::uint8_t(header[kMachineAt + (target.data == 1 ? 1 : 0)]);
  target.machine = std::uint16_t(low | high << 8);
  return target;
}

bool same_elf_target(std::string_view program, std::string_view running) {
  const auto a = elf_target(program);
  const auto b = elf_target(running);
  return a && b && *a == *b;
}

}  // namespace vb

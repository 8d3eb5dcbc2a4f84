#include "e2e/support/LibraryEnvironment.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

namespace {

constexpr char kEnvironmentFunction[] = "_Z17kernelEnvironmentv";

template <typename T>
bool readAt(const std::vector<char>& file, size_t offset, T* out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

// The address of a function in the symbol table (.symtab) of the ELF file, relative to its load
// address; 0 when there is none.
ElfW(Addr) functionOffset(const std::vector<char>& file, const char* name) {
  ElfW(Ehdr) header;
  if (!readAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_shentsize != sizeof(ElfW(Shdr))) {
    return 0;
  }
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (!readAt(file, header.e_shoff + i * sizeof(ElfW(Shdr)), &sections[i])) return 0;
  }
  for (const ElfW(Shdr)& table : sections) {
    if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size()) continue;
    const ElfW(Shdr)& strings = sections[table.sh_link];
    for (size_t at = 0; at + sizeof(ElfW(Sym)) <= table.sh_size; at += sizeof(ElfW(Sym))) {
      ElfW(Sym) symbol;
      if (!readAt(file, table.sh_offset + at, &symbol)) return 0;
      if ((symbol.st_info & 0x0F) != STT_FUNC || symbol.st_value == 0 || symbol.st_name >= strings.sh_size) continue;
      const size_t nameAt = strings.sh_offset + symbol.st_name;
      const size_t room = file.size() > nameAt ? file.size() - nameAt : 0;
      if (room > std::strlen(name) && std::memcmp(file.data() + nameAt, name, std::strlen(name) + 1) == 0) {
        return symbol.st_value;
      }
    }
  }
  return 0;
}

}  // namespace

KernelEnvironment* libraryEnvironment(void* handle) {
  link_map* map = nullptr;
  if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    ADD_FAILURE() << "the kernel library is not loaded";
    return nullptr;
  }
  std::ifstream in(map->l_name, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ElfW(Addr) offset = functionOffset(file, kEnvironmentFunction);
  if (offset == 0) {
    ADD_FAILURE() << map->l_name << " has no symbol table naming " << kEnvironmentFunction;
    return nullptr;
  }
  using EnvironmentFunction = KernelEnvironment& (*)();
  const EnvironmentFunction environment = reinterpret_cast<EnvironmentFunction>(map->l_addr + offset);
  return &environment();
}

ScopedLibraryEnvironment::ScopedLibraryEnvironment(void* handle) : environment_(libraryEnvironment(handle)) {
  if (environment_ != nullptr) saved_.emplace(*environment_);
}

ScopedLibraryEnvironment::~ScopedLibraryEnvironment() {
  if (environment_ != nullptr && saved_) *environment_ = *saved_;
}

}  // namespace e2e

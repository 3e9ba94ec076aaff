#include "platform/shared_object_check.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tavrilo::platform {
namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Rela = ElfW(Rela);
using Rel = ElfW(Rel);
using Addr = ElfW(Addr);
using Verneed = ElfW(Verneed);
using Vernaux = ElfW(Vernaux);
using Verdef = ElfW(Verdef);
using Verdaux = ElfW(Verdaux);

// This machine's processor, the relocation form its loader takes, and the relocation
// types that need more than a writable target.
struct Machine {
  unsigned processor;
  bool uses_rela;
  unsigned relative, copy, irelative;
};
#if defined(__x86_64__)
constexpr Machine kMachine{EM_X86_64, true, R_X86_64_RELATIVE, R_X86_64_COPY, R_X86_64_IRELATIVE};
#elif defined(__aarch64__)
constexpr Machine kMachine{EM_AARCH64, true, R_AARCH64_RELATIVE, R_AARCH64_COPY,
                           R_AARCH64_IRELATIVE};
#elif defined(__i386__)
constexpr Machine kMachine{EM_386, false, R_386_RELATIVE, R_386_COPY, R_386_IRELATIVE};
#elif defined(__arm__)
constexpr Machine kMachine{EM_ARM, false, R_ARM_RELATIVE, R_ARM_COPY, R_ARM_IRELATIVE};
#elif defined(__riscv)
constexpr Machine kMachine{EM_RISCV, true, R_RISCV_RELATIVE, R_RISCV_COPY, R_RISCV_IRELATIVE};
#else
#error "shared object check: unknown processor"
#endif

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// True when [offset, offset + length) lies inside [0, size), without overflow.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// The symbol index and type packed in a relocation's info word.
std::uint64_t relocation_symbol(std::uint64_t info) {
  return sizeof(Addr) == 8 ? info >> 32 : info >> 8;
}
unsigned relocation_type(std::uint64_t info) {
  return static_cast<unsigned>(sizeof(Addr) == 8 ? info & 0xffffffff : info & 0xff);
}

bool power_of_two_or_none(std::uint64_t value) { return (value & (value - 1)) == 0; }

template <class T>
T read_at(std::string_view bytes, std::uint64_t offset) {  // offset checked by the caller
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

struct Segment {
  std::uint64_t vaddr, memsz, offset, filesz;
  std::uint32_t flags;
};

// The bytes together with their loadable segments: what the loader finds at an address.
class Image {
 public:
  Image(std::string_view bytes, std::vector<Segment> loads)
      : bytes_(bytes), loads_(std::move(loads)) {}

  // The segment whose memory holds [vaddr, vaddr + length), if one does.
  const Segment* segment(std::uint64_t vaddr, std::uint64_t length) const {
    for (const Segment& s : loads_) {
      if (vaddr >= s.vaddr && inside(vaddr - s.vaddr, length, s.memsz)) return &s;
    }
    return nullptr;
  }
  bool in_memory(std::uint64_t vaddr, std::uint64_t length) const {
    return segment(vaddr, length) != nullptr;
  }
  bool has_flag(std::uint64_t vaddr, std::uint64_t length, std::uint32_t flag) const {
    const Segment* s = segment(vaddr, length);
    return s && (s->flags & flag);
  }

  // The file offset of [vaddr, vaddr + length) when the file fills it.
  std::optional<std::uint64_t> file_offset(std::uint64_t vaddr, std::uint64_t length) const {
    for (const Segment& s : loads_) {
      if (vaddr >= s.vaddr && inside(vaddr - s.vaddr, length, s.filesz)) {
        return s.offset + (vaddr - s.vaddr);
      }
    }
    return std::nullopt;
  }

  template <class T>
  std::optional<T> read(std::uint64_t vaddr) const {
    const auto at = file_offset(vaddr, sizeof(T));
    if (!at) return std::nullopt;
    return read_at<T>(bytes_, *at);
  }

  std::string_view bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
  std::vector<Segment> loads_;
};

// The dynamic table.
struct Dynamic {
  std::map<std::int64_t, std::uint64_t> values;
  std::vector<std::uint64_t> needed;  // string offsets of the needed libraries
  std::vector<std::uint64_t> names;   // every string offset the loader reads

  std::optional<std::uint64_t> operator[](std::int64_t tag) const {
    const auto it = values.find(tag);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
};

// What the later checks share.
struct Tables {
  std::string_view strings;      // the string table, ending with a zero byte
  std::uint64_t symbol_count = 0;
  std::uint32_t highest_version = 0;  // highest version index the image defines or needs
};

bool check_header(const Ehdr& eh, std::uint64_t size) {
  return std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == kClass &&
         eh.e_ident[EI_DATA] == kByteOrder && eh.e_ident[EI_VERSION] == EV_CURRENT &&
         (eh.e_ident[EI_OSABI] == ELFOSABI_SYSV || eh.e_ident[EI_OSABI] == ELFOSABI_GNU) &&
         eh.e_type == ET_DYN && eh.e_machine == kMachine.processor &&
         eh.e_version == EV_CURRENT && eh.e_ehsize == sizeof(Ehdr) &&
         eh.e_phentsize == sizeof(Phdr) && eh.e_phnum != 0 && eh.e_phnum < PN_XNUM &&
         inside(eh.e_phoff, std::uint64_t{eh.e_phnum} * sizeof(Phdr), size);
}

// Loadable segments: readable, inside the file, in ascending order without overlap, their
// file offsets congruent with their addresses as mapping requires.
std::optional<std::vector<Segment>> loadable_segments(const std::vector<Phdr>& headers,
                                                      std::uint64_t size) {
  std::vector<Segment> loads;
  for (const Phdr& ph : headers) {
    if (ph.p_type != PT_LOAD) continue;
    if (!(ph.p_flags & PF_R) || ph.p_filesz > ph.p_memsz ||
        !inside(ph.p_offset, ph.p_filesz, size) ||
        ph.p_vaddr + ph.p_memsz < ph.p_vaddr || !power_of_two_or_none(ph.p_align) ||
        (ph.p_align > 1 && ph.p_vaddr % ph.p_align != ph.p_offset % ph.p_align) ||
        (!loads.empty() && ph.p_vaddr < loads.back().vaddr + loads.back().memsz)) {
      return std::nullopt;
    }
    loads.push_back({ph.p_vaddr, ph.p_memsz, ph.p_offset, ph.p_filesz, ph.p_flags});
  }
  if (loads.empty()) return std::nullopt;
  return loads;
}

// The segments the loader reads in memory must lie in the loaded image; the dynamic
// table and the program headers must also be the bytes the file holds at their offsets.
// Gives the dynamic table's header.
std::optional<Phdr> check_other_segments(const Image& image, const Ehdr& eh,
                                         const std::vector<Phdr>& headers) {
  std::optional<Phdr> dynamic;
  int tls = 0;
  for (const Phdr& ph : headers) {
    switch (ph.p_type) {
      case PT_DYNAMIC: case PT_INTERP: case PT_NOTE: case PT_PHDR: case PT_TLS:
      case PT_GNU_EH_FRAME: case PT_GNU_RELRO: case PT_GNU_PROPERTY:
        break;
      default:
        continue;  // the loader ignores the rest
    }
    if (ph.p_filesz > ph.p_memsz || !image.in_memory(ph.p_vaddr, ph.p_memsz) ||
        !power_of_two_or_none(ph.p_align)) {
      return std::nullopt;
    }
    if (ph.p_type == PT_DYNAMIC) {
      const Segment* holder = image.segment(ph.p_vaddr, ph.p_filesz);
      if (dynamic || ph.p_filesz == 0 || ph.p_filesz % sizeof(Dyn) != 0 ||
          image.file_offset(ph.p_vaddr, ph.p_filesz) != ph.p_offset || !holder ||
          holder->flags != ph.p_flags) {
        return std::nullopt;
      }
      dynamic = ph;
    } else if (ph.p_type == PT_PHDR) {
      const std::uint64_t table = headers.size() * sizeof(Phdr);
      if (ph.p_memsz < table || image.file_offset(ph.p_vaddr, table) != eh.e_phoff) {
        return std::nullopt;
      }
    } else if (ph.p_type == PT_TLS && ++tls > 1) {
      return std::nullopt;
    }
  }
  return dynamic;
}

// The section table, when there is one, must agree with the segments: each section the
// image loads lies where its segment puts it, and may be written or run only when its
// segment allows. A damaged segment header shows as a disagreement.
bool check_sections(const Image& image, const Ehdr& eh) {
  if (eh.e_shnum == 0) return true;  // an image may carry no section table
  const std::string_view bytes = image.bytes();
  if (eh.e_shentsize != sizeof(Shdr) ||
      !inside(eh.e_shoff, std::uint64_t{eh.e_shnum} * sizeof(Shdr), bytes.size())) {
    return false;
  }
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    const auto sh = read_at<Shdr>(bytes, eh.e_shoff + std::uint64_t{i} * sizeof(Shdr));
    const bool nobits = sh.sh_type == SHT_NOBITS;
    if (!nobits && sh.sh_type != SHT_NULL && !inside(sh.sh_offset, sh.sh_size, bytes.size())) {
      return false;
    }
    if (!(sh.sh_flags & SHF_ALLOC) || sh.sh_size == 0) continue;
    if (nobits && (sh.sh_flags & SHF_TLS)) continue;  // takes no room in its segment
    const Segment* s = image.segment(sh.sh_addr, sh.sh_size);
    if (!s || (!nobits && image.file_offset(sh.sh_addr, sh.sh_size) != sh.sh_offset) ||
        ((sh.sh_flags & SHF_WRITE) && !(s->flags & PF_W)) ||
        ((sh.sh_flags & SHF_EXECINSTR) && !(s->flags & PF_X))) {
      return false;
    }
  }
  return true;
}

// Reads the dynamic table, which must end with DT_NULL inside its segment.
std::optional<Dynamic> read_dynamic(std::string_view bytes, const Phdr& header) {
  Dynamic dynamic;
  const std::uint64_t count = header.p_filesz / sizeof(Dyn);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto d = read_at<Dyn>(bytes, header.p_offset + i * sizeof(Dyn));
    if (d.d_tag == DT_NULL) return dynamic;
    // Linkers write each entry once (needed libraries aside); a second one of a tag is
    // damage, and the loader would take it over the first.
    if (d.d_tag != DT_NEEDED && !dynamic.values.emplace(d.d_tag, d.d_un.d_val).second) {
      return std::nullopt;
    }
    switch (d.d_tag) {
      case DT_NEEDED:
        dynamic.needed.push_back(d.d_un.d_val);
        dynamic.names.push_back(d.d_un.d_val);
        break;
      case DT_SONAME: case DT_RPATH: case DT_RUNPATH: case DT_AUXILIARY: case DT_FILTER:
        dynamic.names.push_back(d.d_un.d_val);
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// The entries the loader relies on: present where it takes them for granted, of the
// sizes it asserts, and naming tables inside the image.
bool check_dynamic(const Image& image, const Dynamic& dyn) {
  for (std::int64_t tag : {DT_PLTGOT, DT_HASH, DT_STRTAB, DT_SYMTAB, DT_RELA, DT_REL, DT_JMPREL,
                           DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY, DT_GNU_HASH,
                           DT_VERSYM, DT_VERDEF, DT_VERNEED}) {
    if (dyn[tag] && !image.in_memory(*dyn[tag], 1)) return false;
  }
  for (std::int64_t tag : {DT_INIT, DT_FINI}) {
    if (dyn[tag] && !image.has_flag(*dyn[tag], 1, PF_X)) return false;
  }
  const std::pair<std::int64_t, std::int64_t> extents[] = {
      {DT_RELA, DT_RELASZ},     {DT_REL, DT_RELSZ},
      {DT_JMPREL, DT_PLTRELSZ}, {DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
      {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}, {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ},
      {DT_RELR, DT_RELRSZ},
  };
  for (const auto& [address, size] : extents) {
    if (dyn[address] && (!dyn[size] || !image.in_memory(*dyn[address], *dyn[size]))) return false;
  }
  if (dyn[DT_RELA] && dyn[DT_RELAENT] != sizeof(Rela)) return false;
  if (dyn[DT_REL] && dyn[DT_RELENT] != sizeof(Rel)) return false;
  if (dyn[DT_RELR] && dyn[DT_RELRENT] != sizeof(Addr)) return false;
  if (dyn[DT_SYMENT] && *dyn[DT_SYMENT] != sizeof(Sym)) return false;
  const std::uint64_t form = kMachine.uses_rela ? DT_RELA : DT_REL;
  if (dyn[DT_PLTREL] && *dyn[DT_PLTREL] != form) return false;
  if (dyn[kMachine.uses_rela ? DT_REL : DT_RELA]) return false;  // the loader would skip them
  // Relocations through the procedure table come as a pair, and version records with
  // their per-symbol index: the loader takes the partner for granted.
  if (dyn[DT_JMPREL].has_value() != dyn[DT_PLTREL].has_value()) return false;
  if (dyn[DT_VERSYM].has_value() != (dyn[DT_VERNEED] || dyn[DT_VERDEF])) return false;
  return dyn[DT_STRTAB] && dyn[DT_STRSZ] && dyn[DT_SYMTAB] && (dyn[DT_HASH] || dyn[DT_GNU_HASH]);
}

// The number of symbols the hash table reaches; its chains must stay inside it and, as in
// any table a linker makes, each symbol belong to one chain.
std::optional<std::uint64_t> symbol_count(const Image& image, const Dynamic& dyn) {
  const auto word = [&](std::uint64_t vaddr) { return image.read<std::uint32_t>(vaddr); };
  if (const auto gnu = dyn[DT_GNU_HASH]) {  // the loader prefers it when both are there
    const auto buckets = word(*gnu), first = word(*gnu + 4), bloom = word(*gnu + 8);
    if (!buckets || !first || !bloom || *buckets == 0 || *bloom == 0 ||
        !power_of_two_or_none(*bloom)) {
      return std::nullopt;
    }
    const std::uint64_t bucket_at = *gnu + 16 + std::uint64_t{*bloom} * sizeof(Addr);
    const std::uint64_t chain_at = bucket_at + 4 * std::uint64_t{*buckets};
    if (!image.file_offset(*gnu, chain_at - *gnu)) return std::nullopt;
    std::uint64_t count = *first;
    std::vector<bool> seen;
    for (std::uint32_t b = 0; b < *buckets; ++b) {
      const std::uint64_t start = *word(bucket_at + 4 * std::uint64_t{b});
      if (start == 0) continue;
      if (start < *first) return std::nullopt;
      for (std::uint64_t symbol = start;; ++symbol) {
        const std::uint64_t slot = symbol - *first;
        const auto hash = word(chain_at + 4 * slot);
        if (!hash) return std::nullopt;
        if (slot >= seen.size()) seen.resize(slot + 1);
        if (seen[slot]) return std::nullopt;
        seen[slot] = true;
        count = std::max(count, symbol + 1);
        if (*hash & 1) break;
      }
    }
    return count;
  }
  const auto hash = *dyn[DT_HASH];
  const auto buckets = word(hash), chains = word(hash + 4);
  if (!buckets || !chains || *buckets == 0 ||
      !image.file_offset(hash, 8 + 4 * (std::uint64_t{*buckets} + *chains))) {
    return std::nullopt;
  }
  std::vector<bool> seen(*chains);
  const std::uint64_t chain_at = hash + 8 + 4 * std::uint64_t{*buckets};
  for (std::uint32_t b = 0; b < *buckets; ++b) {
    for (std::uint32_t symbol = *word(hash + 8 + 4 * std::uint64_t{b}); symbol != 0;
         symbol = *word(chain_at + 4 * std::uint64_t{symbol})) {
      if (symbol >= *chains || seen[symbol]) return std::nullopt;
      seen[symbol] = true;
    }
  }
  return *chains;
}

// The relocation tables, each of whole entries inside the image, and the highest symbol
// index they name: the hash table does not count symbols that only relocations use.
std::optional<std::uint64_t> highest_relocated_symbol(const Image& image, const Dynamic& dyn) {
  const std::uint64_t entry = kMachine.uses_rela ? sizeof(Rela) : sizeof(Rel);
  std::uint64_t highest = 0;
  const std::pair<std::int64_t, std::int64_t> tables[] = {
      {DT_RELA, DT_RELASZ}, {DT_REL, DT_RELSZ}, {DT_JMPREL, DT_PLTRELSZ}};
  for (const auto& [address, size_tag] : tables) {
    const auto at = dyn[address];
    if (!at) continue;
    const std::uint64_t size = *dyn[size_tag];
    if (size % entry != 0 || !image.file_offset(*at, size)) return std::nullopt;
    for (std::uint64_t i = 0; i < size / entry; ++i) {
      const auto info = kMachine.uses_rela ? image.read<Rela>(*at + i * entry)->r_info
                                           : image.read<Rel>(*at + i * entry)->r_info;
      highest = std::max(highest, relocation_symbol(info));
    }
  }
  return highest;
}

bool valid_name(const Tables& t, std::uint64_t offset) { return offset < t.strings.size(); }

// Version records: the loader walks their chains, reads their names, looks up each needed
// one among the needed libraries, and indexes a table by the highest version number.
bool check_versions(const Image& image, const Dynamic& dyn, Tables& t) {
  if (const auto at_start = dyn[DT_VERNEED]) {
    for (std::uint64_t at = *at_start;;) {
      const auto need = image.read<Verneed>(at);
      if (!need || need->vn_version != 1 || !valid_name(t, need->vn_file)) return false;
      const std::string_view file = t.strings.data() + need->vn_file;
      if (std::none_of(dyn.needed.begin(), dyn.needed.end(), [&](std::uint64_t n) {
            return n < t.strings.size() && file == t.strings.data() + n;
          })) {
        return false;
      }
      for (std::uint64_t aux_at = at + need->vn_aux;;) {
        const auto aux = image.read<Vernaux>(aux_at);
        if (!aux || !valid_name(t, aux->vna_name)) return false;
        t.highest_version = std::max<std::uint32_t>(t.highest_version, aux->vna_other & 0x7fff);
        if (aux->vna_next == 0) break;
        aux_at += aux->vna_next;
      }
      if (need->vn_next == 0) break;
      at += need->vn_next;
    }
  }
  if (const auto at_start = dyn[DT_VERDEF]) {
    for (std::uint64_t at = *at_start;;) {
      const auto def = image.read<Verdef>(at);
      if (!def || def->vd_version != 1) return false;
      const auto aux = image.read<Verdaux>(at + def->vd_aux);
      if (!aux || !valid_name(t, aux->vda_name)) return false;
      t.highest_version = std::max<std::uint32_t>(t.highest_version, def->vd_ndx & 0x7fff);
      if (def->vd_next == 0) break;
      at += def->vd_next;
    }
  }
  if (const auto versym = dyn[DT_VERSYM]) {
    if (t.highest_version == 0 || !image.file_offset(*versym, 2 * t.symbol_count)) return false;
    for (std::uint64_t i = 0; i < t.symbol_count; ++i) {
      if ((*image.read<std::uint16_t>(*versym + 2 * i) & 0x7fff) > t.highest_version) return false;
    }
  }
  return true;
}

// Whether [vaddr, vaddr + length) lies in one of the image's function-pointer arrays,
// which the loader calls at load and unload.
bool in_init_arrays(const Dynamic& dyn, std::uint64_t vaddr) {
  const std::pair<std::int64_t, std::int64_t> arrays[] = {{DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
                                                          {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
                                                          {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}};
  for (const auto& [address, size] : arrays) {
    if (dyn[address] && vaddr + sizeof(Addr) > *dyn[address] &&
        vaddr < *dyn[address] + *dyn[size]) {
      return true;
    }
  }
  return false;
}

// Relocations write only writable memory (or any loaded memory in an image that asks for
// text relocations), keep to what their types promise, and fill the function-pointer
// arrays with addresses of code.
bool check_relocations(const Image& image, const Dynamic& dyn) {
  const bool text_relocations =
      dyn[DT_TEXTREL].has_value() || (dyn[DT_FLAGS].value_or(0) & DF_TEXTREL);
  const auto target_ok = [&](std::uint64_t vaddr) {
    return text_relocations ? image.in_memory(vaddr, sizeof(Addr))
                            : image.has_flag(vaddr, sizeof(Addr), PF_W);
  };
  std::vector<std::uint64_t> filled;  // array slots a relocation fills
  const auto check_table = [&](std::int64_t address, std::int64_t size_tag,
                               std::uint64_t relative_count) {
    const auto at = dyn[address];
    if (!at) return relative_count == 0;
    const std::uint64_t size = *dyn[size_tag];  // whole entries in the image, as checked
    const std::uint64_t entry = kMachine.uses_rela ? sizeof(Rela) : sizeof(Rel);
    if (relative_count > size / entry) return false;
    for (std::uint64_t i = 0; i < size / entry; ++i) {
      std::uint64_t offset, info, addend;
      if (kMachine.uses_rela) {
        const auto r = *image.read<Rela>(*at + i * entry);
        offset = r.r_offset, info = r.r_info, addend = r.r_addend;
      } else {
        const auto r = *image.read<Rel>(*at + i * entry);
        offset = r.r_offset, info = r.r_info;
        const auto in_place = image.read<Addr>(r.r_offset);
        addend = in_place.value_or(0);
      }
      const unsigned type = relocation_type(info);
      // The loader takes the announced number of leading relocations as relative ones.
      if (i < relative_count && type != kMachine.relative) return false;
      if (type == 0) continue;  // no relocation
      if (!target_ok(offset)) return false;
      if (type == kMachine.copy) return false;  // belongs in programs, not libraries
      if (type == kMachine.irelative && !image.has_flag(addend, 1, PF_X)) return false;
      if (in_init_arrays(dyn, offset)) {
        // A relative address, or a symbol: the image's own function, or one that another
        // library provides.
        std::uint64_t target = addend;
        if (type != kMachine.relative) {
          const std::uint64_t index = relocation_symbol(info);
          const Sym symbol = *image.read<Sym>(*dyn[DT_SYMTAB] + index * sizeof(Sym));
          // A weak import may stay unresolved, and the loader would call address 0.
          const bool weak_import =
              symbol.st_shndx == SHN_UNDEF && ELF64_ST_BIND(symbol.st_info) == STB_WEAK;
          if (index == 0 || weak_import) return false;
          target = symbol.st_shndx == SHN_UNDEF ? 0 : symbol.st_value + addend;
        }
        if (target != 0 && !image.has_flag(target, 1, PF_X)) return false;
        if (target == 0 && type == kMachine.relative) return false;
        filled.push_back(offset);
      }
    }
    return true;
  };
  if (!check_table(DT_RELA, DT_RELASZ, dyn[DT_RELACOUNT].value_or(0)) ||
      !check_table(DT_REL, DT_RELSZ, dyn[DT_RELCOUNT].value_or(0)) ||
      !check_table(DT_JMPREL, DT_PLTRELSZ, 0)) {
    return false;
  }
  if (const auto relr = dyn[DT_RELR]) {
    // Packed relative relocations: an address, then bitmaps of the words after it.
    const std::uint64_t size = *dyn[DT_RELRSZ];
    if (size % sizeof(Addr) != 0 || !image.file_offset(*relr, size)) return false;
    const auto relocate = [&](std::uint64_t where) {
      if (!target_ok(where)) return false;
      if (in_init_arrays(dyn, where)) {
        const auto value = image.read<Addr>(where);
        if (!value || !image.has_flag(*value, 1, PF_X)) return false;
        filled.push_back(where);
      }
      return true;
    };
    std::uint64_t where = 0;
    for (std::uint64_t i = 0; i < size / sizeof(Addr); ++i) {
      const std::uint64_t entry = *image.read<Addr>(*relr + i * sizeof(Addr));
      if ((entry & 1) == 0) {
        if (!relocate(entry)) return false;
        where = entry + sizeof(Addr);
        continue;
      }
      for (unsigned bit = 1; bit < 8 * sizeof(Addr); ++bit) {
        if (((entry >> bit) & 1) && !relocate(where + (bit - 1) * sizeof(Addr))) return false;
      }
      where += (8 * sizeof(Addr) - 1) * sizeof(Addr);
    }
  }
  // Every slot of the arrays must be filled by a relocation: the loader calls them all.
  std::sort(filled.begin(), filled.end());
  for (std::int64_t tag : {DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY}) {
    const auto start = dyn[tag];
    if (!start) continue;
    const std::uint64_t size = *dyn[tag == DT_INIT_ARRAY   ? DT_INIT_ARRAYSZ
                                    : tag == DT_FINI_ARRAY ? DT_FINI_ARRAYSZ
                                                           : DT_PREINIT_ARRAYSZ];
    if (size % sizeof(Addr) != 0) return false;
    for (std::uint64_t slot = *start; slot < *start + size; slot += sizeof(Addr)) {
      if (!std::binary_search(filled.begin(), filled.end(), slot)) return false;
    }
  }
  return true;
}

bool check_tables(const Image& image, const Dynamic& dyn) {
  Tables t;
  const auto strings = image.file_offset(*dyn[DT_STRTAB], *dyn[DT_STRSZ]);
  if (!strings || *dyn[DT_STRSZ] == 0) return false;
  t.strings = image.bytes().substr(*strings, *dyn[DT_STRSZ]);
  if (t.strings.back() != '\0') return false;
  for (std::uint64_t name : dyn.names) {
    if (!valid_name(t, name)) return false;
  }
  const auto hashed = symbol_count(image, dyn);
  const auto relocated = highest_relocated_symbol(image, dyn);
  if (!hashed || !relocated) return false;
  t.symbol_count = std::max(*hashed, *relocated + 1);
  if (!image.file_offset(*dyn[DT_SYMTAB], t.symbol_count * sizeof(Sym))) return false;
  for (std::uint64_t i = 0; i < t.symbol_count; ++i) {
    const Sym symbol = *image.read<Sym>(*dyn[DT_SYMTAB] + i * sizeof(Sym));
    if (!valid_name(t, symbol.st_name)) return false;
    // The loader calls an indirect function's resolver while it relocates; and it
    // would bind an undefined symbol that claims to be local to the image's own base.
    if (ELF64_ST_TYPE(symbol.st_info) == STT_GNU_IFUNC &&
        (symbol.st_shndx == SHN_UNDEF || !image.has_flag(symbol.st_value, 1, PF_X))) {
      return false;
    }
    if (i != 0 && symbol.st_shndx == SHN_UNDEF &&
        ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT) {
      return false;
    }
  }
  return check_versions(image, dyn, t) && check_relocations(image, dyn);
}

}  // namespace

std::optional<SharedObjectFacts> inspect_shared_object(std::string_view bytes) {
  if (bytes.size() < sizeof(Ehdr)) return std::nullopt;
  const auto eh = read_at<Ehdr>(bytes, 0);
  if (!check_header(eh, bytes.size())) return std::nullopt;

  std::vector<Phdr> headers(eh.e_phnum);
  std::memcpy(headers.data(), bytes.data() + eh.e_phoff, headers.size() * sizeof(Phdr));
  auto loads = loadable_segments(headers, bytes.size());
  if (!loads) return std::nullopt;
  const std::uint64_t lowest = loads->front().vaddr;
  const Image image(bytes, std::move(*loads));

  const auto dynamic_header = check_other_segments(image, eh, headers);
  if (!dynamic_header || !check_sections(image, eh)) return std::nullopt;
  const auto dynamic = read_dynamic(bytes, *dynamic_header);
  if (!dynamic || !check_dynamic(image, *dynamic) || !check_tables(image, *dynamic)) {
    return std::nullopt;
  }
  if (eh.e_entry != 0 && !image.has_flag(eh.e_entry, 1, PF_X)) return std::nullopt;
  return SharedObjectFacts{eh.e_entry, lowest};
}

}  // namespace tavrilo::platform

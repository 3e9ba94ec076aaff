/*
 * Loads a shared-object image from bytes held in memory with MemoryLibrary, looks up its exports
 * by name, calls them through call_function_pointer and unloads it. The helpers read and patch ELF
 * structures of the fixture image by copying bytes at file offsets. places_of finds the program
 * headers and the dynamic table, and each edit_ helper returns a copy of the fixture with one
 * field changed, so every refusal case differs from the fixture in one place. The tests cover
 * calling exports, exact-name lookup, a refused second load, unload, and copies that share one
 * image. Bit-flip, truncation and random-byte sweeps require each damaged image to be refused, or
 * loaded and unloaded without leaving a file open.
 */
#include "web/memory_library.h"

#include "platform/program_folder.h"
#include "support/concat.h"

#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

namespace tavrilo::web {
namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Dyn = ElfW(Dyn);

// The bytes of tests/fixtures/tiny_library, built beside the tests.
const std::string& tiny_image() {
  // Static, so the file is read once per process. A file that cannot be read gives the empty
  // string, and SetUp then stops every fixture test.
  static const std::string image = platform::read_file(TAVRILO_TINY_LIBRARY).value_or("");
  return image;
}

// memcpy instead of a pointer cast lets offsets be unaligned; the caller must keep offset +
// sizeof(T) within the string, since nothing here checks it.
template <class T>
T read_at(const std::string& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

template <class T>
void write_at(std::string& bytes, std::size_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Where the program headers and the dynamic table of an image lie.
struct Places {
  std::size_t phoff = 0, phnum = 0, dynamic = 0, dynamic_count = 0;
};

// Walks every program header from e_phoff; a PT_DYNAMIC header gives the table's file offset and
// entry count. For example, 272 bytes of 16-byte entries gives 17. With no PT_DYNAMIC header both
// stay 0, so loops over the table do nothing.
Places places_of(const std::string& image) {
  Places p;
  const auto eh = read_at<Ehdr>(image, 0);
  p.phoff = eh.e_phoff;
  p.phnum = eh.e_phnum;
  for (std::size_t i = 0; i < p.phnum; ++i) {
    const auto ph = read_at<Phdr>(image, p.phoff + i * sizeof(Phdr));
    if (ph.p_type == PT_DYNAMIC) {
      p.dynamic = ph.p_offset;
      p.dynamic_count = ph.p_filesz / sizeof(Dyn);
    }
  }
  return p;
}

// The image with one edit made to its ELF header, a program header or a dynamic entry.
std::string edit_header(const std::function<void(Ehdr&)>& edit) {
  // Works on a fresh copy of the fixture each time, so cases never see each other's edits.
  std::string image = tiny_image();
  auto eh = read_at<Ehdr>(image, 0);
  edit(eh);
  write_at(image, 0, eh);
  return image;
}

// Changes only the first header of the type; if there is none, the image comes back unchanged.
std::string edit_program_header(unsigned type, const std::function<void(Phdr&)>& edit) {
  std::string image = tiny_image();
  const Places p = places_of(image);
  for (std::size_t i = 0; i < p.phnum; ++i) {
    auto ph = read_at<Phdr>(image, p.phoff + i * sizeof(Phdr));
    if (ph.p_type != type) continue;
    edit(ph);
    write_at(image, p.phoff + i * sizeof(Phdr), ph);
    break;
  }
  return image;
}

// Edits the first entry of the tag, or every one with `all`.
std::string edit_dynamic(long tag, const std::function<void(Dyn&)>& edit, bool all = false) {
  // `all` matters for DT_NULL: if only the first terminator were renamed, a later DT_NULL entry
  // would still end the table.
  std::string image = tiny_image();
  const Places p = places_of(image);
  for (std::size_t i = 0; i < p.dynamic_count; ++i) {
    auto d = read_at<Dyn>(image, p.dynamic + i * sizeof(Dyn));
    if (d.d_tag != tag) continue;
    edit(d);
    write_at(image, p.dynamic + i * sizeof(Dyn), d);
    if (!all) break;
  }
  return image;
}

// Gives the first entry's value, or 0 when the tag is absent. Pointer tags are read through d_val
// too, as both share the union.
std::uint64_t dynamic_value(long tag) {
  const Places p = places_of(tiny_image());
  for (std::size_t i = 0; i < p.dynamic_count; ++i) {
    const auto d = read_at<Dyn>(tiny_image(), p.dynamic + i * sizeof(Dyn));
    if (d.d_tag == tag) return d.d_un.d_val;
  }
  return 0;
}

// The address a relocation fills with a weak import, which may stay unresolved (0). The
// first segment starts the file, so its addresses are file offsets.
std::uint64_t weak_import_slot() {
  const std::string& image = tiny_image();
  // These are addresses, used directly as file offsets by the rule in the comment above.
  const std::uint64_t symbols = dynamic_value(DT_SYMTAB);
  const std::uint64_t table = dynamic_value(DT_RELA);
  for (std::uint64_t at = table; at < table + dynamic_value(DT_RELASZ); at += sizeof(ElfW(Rela))) {
    const auto r = read_at<ElfW(Rela)>(image, at);
    // On 64-bit ELF the upper 32 bits of r_info are the symbol index; index 0 is the null symbol
    // and is skipped below.
    const std::uint64_t index = r.r_info >> 32;
    const auto symbol = read_at<ElfW(Sym)>(image, symbols + index * sizeof(ElfW(Sym)));
    if (index != 0 && symbol.st_shndx == SHN_UNDEF && ELF64_ST_BIND(symbol.st_info) == STB_WEAK) {
      return r.r_offset;
    }
  }
  ADD_FAILURE() << "no weak import";
  return 0;
}

class MemoryLibraryTest : public ::testing::Test {
 protected:
  // Stops each fixture test before the helpers read past a missing or truncated fixture.
  void SetUp() override { ASSERT_GT(tiny_image().size(), sizeof(Ehdr)) << TAVRILO_TINY_LIBRARY; }
};

TEST_F(MemoryLibraryTest, LoadsTheImageAndCallsItsExports) {
  MemoryLibrary library;
  ASSERT_TRUE(library.memory_library_load(tiny_image()));
  EXPECT_NE(library.memory_library_base(), 0u);

  const auto add = library.memory_library_get_export("tiny_add");
  ASSERT_NE(add, 0u);
  // Unpassed arguments arrive as 0, so {7} adds 7 + 0.
  EXPECT_EQ(call_function_pointer(add, {2, 40}), 42u);
  EXPECT_EQ(call_function_pointer(add, {7}), 7u);  // the missing argument is 0
  const auto weigh = library.memory_library_get_export("tiny_weigh_ten");
  // The export sums position times value: 1·1 + 2·2 + … + 10·10 = 385, and only the tenth set to 1
  // gives 10·1 = 10.
  EXPECT_EQ(call_function_pointer(weigh, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 385u);
  EXPECT_EQ(call_function_pointer(weigh, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 10u);

  // Its import from the C library was bound at load.
  const auto length = reinterpret_cast<std::uint32_t (*)(const char*)>(
      library.memory_library_get_export("tiny_length"));
  EXPECT_EQ(length("abcd"), 4u);

  library.memory_library_unload();
}

TEST_F(MemoryLibraryTest, FindsOnlyTheImagesOwnExportsByExactName) {
  MemoryLibrary library;
  ASSERT_TRUE(library.memory_library_load(tiny_image()));
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"tiny_name", true},
      {"TINY_NAME", false},  // letter case counts
      {"tiny_nam", false},
      {"counter", false},    // not exported
      {"strlen", false},     // imported from the C library, not the image's own
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(library.memory_library_get_export(c.name) != 0, c.found) << c.name;
  }
  library.memory_library_unload();
}

TEST_F(MemoryLibraryTest, SecondLoadFailsAndKeepsTheFirst) {
  MemoryLibrary library;
  ASSERT_TRUE(library.memory_library_load(tiny_image()));
  const auto base = library.memory_library_base();
  // tiny_count keeps a counter inside the loaded image, so its results show whether the image was
  // reloaded.
  const auto count = library.memory_library_get_export("tiny_count");
  EXPECT_EQ(call_function_pointer(count), 1u);

  EXPECT_FALSE(library.memory_library_load(tiny_image()));
  EXPECT_EQ(library.memory_library_base(), base);
  // 2 and not 1: the refused load left the first image and its counter in place.
  EXPECT_EQ(call_function_pointer(library.memory_library_get_export("tiny_count")), 2u);
  library.memory_library_unload();
}

TEST_F(MemoryLibraryTest, UnloadEmptiesTheObjectAndAFreshLoadStartsOver) {
  MemoryLibrary library;
  ASSERT_TRUE(library.memory_library_load(tiny_image()));
  call_function_pointer(library.memory_library_get_export("tiny_count"));
  library.memory_library_unload();
  EXPECT_EQ(library.memory_library_base(), 0u);
  EXPECT_EQ(library.memory_library_entry_point(), 0u);
  EXPECT_EQ(library.memory_library_get_export("tiny_count"), 0u);
  // A second unload on an empty object must be harmless.
  library.memory_library_unload();  // nothing loaded: nothing happens

  ASSERT_TRUE(library.memory_library_load(tiny_image()));
  // The counter restarts at 1, so this load mapped a fresh image rather than reusing the old one.
  EXPECT_EQ(call_function_pointer(library.memory_library_get_export("tiny_count")), 1u);
  library.memory_library_unload();
}

TEST_F(MemoryLibraryTest, EachObjectLoadsACopyOfItsOwn) {
  MemoryLibrary first, second;
  ASSERT_TRUE(first.memory_library_load(tiny_image()));
  ASSERT_TRUE(second.memory_library_load(tiny_image()));
  EXPECT_NE(first.memory_library_base(), second.memory_library_base());
  call_function_pointer(first.memory_library_get_export("tiny_count"));
  call_function_pointer(first.memory_library_get_export("tiny_count"));
  // The first object's two calls leave the second object's counter untouched.
  EXPECT_EQ(call_function_pointer(second.memory_library_get_export("tiny_count")), 1u);
  first.memory_library_unload();
  second.memory_library_unload();
}

TEST_F(MemoryLibraryTest, CopiedObjectsShareTheImageAndItsUnload) {
  MemoryLibrary original;
  ASSERT_TRUE(original.memory_library_load(tiny_image()));
  MemoryLibrary copy = original;
  EXPECT_EQ(copy.memory_library_base(), original.memory_library_base());
  EXPECT_NE(copy.memory_library_get_export("tiny_add"), 0u);
  original.memory_library_unload();
  // Unloading through one object empties every copy, so the test unloads only once.
  EXPECT_EQ(copy.memory_library_base(), 0u);
  EXPECT_EQ(copy.memory_library_get_export("tiny_add"), 0u);
}

TEST(CallFunctionPointer, RefusesANullFunctionAndTooManyArguments) {
  EXPECT_EQ(call_function_pointer(0, {1, 2}), 0u);
  MemoryLibrary library;
  ASSERT_TRUE(library.memory_library_load(tiny_image()));
  // Eleven arguments, one more than the ten that tiny_weigh_ten takes, are refused with 0 and no
  // call.
  EXPECT_EQ(call_function_pointer(library.memory_library_get_export("tiny_add"),
                                  {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
            0u);
  library.memory_library_unload();
}

TEST_F(MemoryLibraryTest, RefusesBytesThatAreNotASharedObjectOfThisMachine) {
  // Read before the cases so the library-name case can point 5 bytes beyond the string table's
  // end.
  const std::uint64_t strsz = dynamic_value(DT_STRSZ);
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"empty", ""},
      {"shorter than an ELF header", tiny_image().substr(0, sizeof(Ehdr) - 1)},
      {"a Windows image", test::concat("MZ", std::string(510, '\0'))},
      {"cut short", tiny_image().substr(0, tiny_image().size() / 2)},
      {"other class", edit_header([](Ehdr& e) { e.e_ident[EI_CLASS] = ELFCLASS32; })},
      {"other byte order", edit_header([](Ehdr& e) { e.e_ident[EI_DATA] = ELFDATA2MSB; })},
      {"other processor", edit_header([](Ehdr& e) { e.e_machine = EM_ARM; })},
      {"an executable", edit_header([](Ehdr& e) { e.e_type = ET_EXEC; })},
      {"no program headers", edit_header([](Ehdr& e) { e.e_phnum = 0; })},
      {"program headers past the end", edit_header([](Ehdr& e) { e.e_phoff = ~0ull - 8; })},
      {"section table past the end", edit_header([](Ehdr& e) { e.e_shnum = 0x7fff; })},
      {"segment past the end",
       edit_program_header(PT_LOAD, [](Phdr& p) { p.p_filesz = p.p_memsz = 1ull << 40; })},
      {"segment address not congruent with its offset",
       edit_program_header(PT_LOAD, [](Phdr& p) { p.p_vaddr += 16; })},
      {"no dynamic table", edit_program_header(PT_DYNAMIC, [](Phdr& p) { p.p_type = PT_NULL; })},
      {"dynamic table outside the segments",
       edit_program_header(PT_DYNAMIC, [](Phdr& p) { p.p_vaddr += 1ull << 32; })},
      {"notes outside the segments",
       edit_program_header(PT_NOTE, [](Phdr& p) { p.p_vaddr += 1ull << 32; })},
      {"dynamic table without its end",
       edit_dynamic(DT_NULL, [](Dyn& d) { d.d_tag = DT_DEBUG; }, true)},
      {"string table outside the segments",
       edit_dynamic(DT_STRTAB, [](Dyn& d) { d.d_un.d_ptr += 1ull << 32; })},
      {"string table running past its segment",
       edit_dynamic(DT_STRSZ, [](Dyn& d) { d.d_un.d_val += 1ull << 20; })},
      {"library name beyond the string table",
       edit_dynamic(DT_NEEDED, [strsz](Dyn& d) { d.d_un.d_val = strsz + 5; })},
      {"relocation entries of another size",
       edit_dynamic(DT_RELAENT, [](Dyn& d) { d.d_un.d_val = 16; })},
      {"relocations of the other form",
       edit_dynamic(DT_PLTREL, [](Dyn& d) { d.d_un.d_val = DT_REL; })},
      {"relocations running past the image",
       edit_dynamic(DT_PLTRELSZ, [](Dyn& d) { d.d_un.d_val = 1ull << 40; })},
      {"symbol entries of another size", edit_dynamic(DT_SYMENT, [](Dyn& d) { d.d_un.d_val = 8; })},
      {"an entry given twice", edit_dynamic(DT_NULL, [](Dyn& d) { d = {DT_STRSZ, {1}}; })},
      {"finalisers that may call address 0",
       edit_dynamic(DT_FINI_ARRAY, [](Dyn& d) { d.d_un.d_ptr = weak_import_slot(); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Proves each edit changed the fixture; a helper that found no matching header or entry would
    // give the fixture back.
    EXPECT_NE(c.image, tiny_image());
    // Each case must be refused both by the static parse and by a load, and a refused load leaves
    // base at 0.
    EXPECT_FALSE(MemoryLibrary::memory_library_parse(c.image));
    MemoryLibrary library;
    EXPECT_FALSE(library.memory_library_load(c.image));
    EXPECT_EQ(library.memory_library_base(), 0u);
  }
  // Proves the refusals come from the edits, since the untouched fixture parses.
  EXPECT_TRUE(MemoryLibrary::memory_library_parse(tiny_image()));
}

TEST_F(MemoryLibraryTest, FailsWhenAnImportCannotBeBound) {
  // Same-length renames inside the string table keep the image whole; only the system
  // loader can tell that the names do not exist.
  const auto renamed = [](const std::string& from, const std::string& to) {
    std::string image = tiny_image();
    // Searching with the trailing zero byte matches only a whole name, not the start of a longer
    // one.
    const auto at = image.find(std::string(from) + '\0');
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) image.replace(at, from.size(), to);
    return image;
  };
  for (const auto& image : {renamed("strlen", "strlex"), renamed("libc.so.6", "libq.so.6")}) {
    // parse accepts these images, so only the load, through the system loader, can refuse them.
    EXPECT_TRUE(MemoryLibrary::memory_library_parse(image));
    MemoryLibrary library;
    EXPECT_FALSE(library.memory_library_load(image));
    EXPECT_EQ(library.memory_library_base(), 0u);
  }
}

// Loads damaged copies of the image: each must be refused or load and unload cleanly,
// never crash the process.
void load_and_unload(const std::string& image) {
  MemoryLibrary library;
  // Unloads only after a load succeeds.
  if (library.memory_library_load(image)) library.memory_library_unload();
}

std::size_t open_files() {
  // Counts descriptors through the Linux /proc filesystem; the directory iterator holds one of its
  // own while counting.
  const std::filesystem::directory_iterator files("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(files), end(files)));
}

// Every damaged copy is refused or loaded and unloaded, and none leaves a file open.
void flip_every_bit(std::size_t from, std::size_t to, const std::set<std::size_t>& skipped = {}) {
  // Counted once before the sweep, so one leaked descriptor anywhere in the range changes the
  // final count.
  const std::size_t files = open_files();
  for (std::size_t byte = from; byte < to; ++byte) {
    if (skipped.count(byte)) continue;
    for (int bit = 0; bit < 8; ++bit) {
      std::string image = tiny_image();
      // XOR flips exactly one bit, e.g. 0x7F with bit 0 becomes 0x7E; each byte yields eight
      // images.
      image[byte] = static_cast<char>(image[byte] ^ (1 << bit));
      SCOPED_TRACE(testing::Message() << "byte " << byte << " bit " << bit);
      load_and_unload(image);
    }
  }
  EXPECT_EQ(open_files(), files);
}

TEST_F(MemoryLibraryTest, SurvivesEveryBitFlipInTheElfAndProgramHeaders) {
  const Places p = places_of(tiny_image());
  // The 64-byte ELF header alone gives 512 damaged images.
  flip_every_bit(0, sizeof(Ehdr));
  flip_every_bit(p.phoff, p.phoff + p.phnum * sizeof(Phdr));
}

TEST_F(MemoryLibraryTest, SurvivesEveryBitFlipInTheDynamicTags) {
  // The tags say what each entry of the table is; the values are the addresses and sizes
  // that the refusal cases above damage one by one.
  const Places p = places_of(tiny_image());
  for (std::size_t i = 0; i < p.dynamic_count; ++i) {
    const std::size_t at = p.dynamic + i * sizeof(Dyn);
    // Only the d_tag half of each entry is flipped; the values are damaged by the refusal cases
    // instead.
    flip_every_bit(at, at + sizeof(Dyn::d_tag));
  }
}

TEST_F(MemoryLibraryTest, RefusesEveryCutShortImage) {
  // Steps of 7 keep the sweep short while still covering cuts inside every header and table.
  // Prefixes are only parsed, never loaded.
  for (std::size_t length = 0; length < tiny_image().size(); length += 7) {
    EXPECT_FALSE(MemoryLibrary::memory_library_parse(tiny_image().substr(0, length))) << length;
  }
}

TEST_F(MemoryLibraryTest, RefusesRandomBytesBehindAnElfHeader) {
  // A fixed seed makes every round repeat exactly between runs.
  std::mt19937 random(20140503);
  const std::string header = tiny_image().substr(0, sizeof(Ehdr));
  for (int round = 0; round < 500; ++round) {
    // Odd rounds keep the whole fixture ELF header; even rounds keep only its first four bytes,
    // the ELF magic.
    std::string image = round % 2 ? header : header.substr(0, 4);
    // Adds 0 to 4095 zero bytes, which the loop below then fills with random values.
    image.resize(image.size() + random() % 4096);
    for (std::size_t i = round % 2 ? sizeof(Ehdr) : 4; i < image.size(); ++i) {
      image[i] = static_cast<char>(random());
    }
    EXPECT_FALSE(MemoryLibrary::memory_library_parse(image)) << round;
    load_and_unload(image);
  }
}

}  // namespace
}  // namespace tavrilo::web

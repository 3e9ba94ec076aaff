#pragma once
// Checks that bytes hold an ELF shared object that the system loader of this machine can
// take without harm: the loader trusts the headers and tables of what it loads, so a
// damaged image must be turned away before it sees it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrilo::platform {

// What the check learns about an image that passes it.
struct SharedObjectFacts {
  std::uint64_t entry = 0;         // entry point's address relative to the image, 0 = none
  std::uint64_t lowest_vaddr = 0;  // where the first loadable segment starts
};

// Gives the facts when `image` is an ELF shared object of this machine's class, byte
// order and processor whose headers and loader tables are whole and consistent:
//  - the program headers and the loadable segments lie in the bytes, readable, in order,
//    and agree with the section table (when there is one) on where each section lies and
//    whether it may be written or run;
//  - the dynamic table ends inside its segment, has the entries and entry sizes the
//    loader insists on, and every table it names lies in the loaded image;
//  - the hash table, symbols, version records and relocations stay inside their tables,
//    refer to symbols and versions that exist, and relocate only writable memory.
// Gives nullopt for anything else. What the image's code and initialised data do once
// loaded is beyond any such check: the image is run as a library on disk would be.
std::optional<SharedObjectFacts> inspect_shared_object(std::string_view image);

}  // namespace tavrilo::platform

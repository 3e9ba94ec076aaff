#pragma once
// The sandbox's sample items on the fake source sites: Taobao items with pictures of their
// own, a wholesale market's page that leads to one of them, and one item each of Tmall,
// 1688, Mogujie and the marketplace's share pages. Each item is served at its
// real-looking address; the connect-to map of the program folder sends it to the fakes.

#include "fakes/fake_source_sites.h"

#include <string>
#include <vector>

namespace tavrilo::sandbox {

struct SampleItem {
  std::string site;     // the source site's name (GBK)
  std::string address;  // as a seller pastes it into the collection window
  std::string title;    // GBK
};

// Serves the sample items on the source sites and lists them, Taobao's first.
std::vector<SampleItem> install_sample_items(fakes::FakeSourceSites& sites);

}  // namespace tavrilo::sandbox

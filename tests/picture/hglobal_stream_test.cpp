#include "picture/hglobal_stream.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tavrilo::picture {
namespace {

TEST(MemoryStream, ReadsWritesAndSeeksLikeAFile) {
  MemoryStream stream;
  EXPECT_TRUE(stream.write("abc", 3));
  EXPECT_TRUE(stream.seek(5, SEEK_SET));  // a gap is filled with zeros once written past
  EXPECT_TRUE(stream.write("z", 1));
  EXPECT_EQ(stream.contents(), (Bytes{'a', 'b', 'c', 0, 0, 'z'}));
  EXPECT_TRUE(stream.seek(-2, SEEK_END));
  char two[4] = {};
  EXPECT_EQ(stream.read(two, 4), 2u);  // reading stops at the end
  EXPECT_EQ(two[1], 'z');
  EXPECT_FALSE(stream.seek(-1, SEEK_SET));
  EXPECT_EQ(stream.tell(), 6u);
}

TEST(HGlobalStream, OpenedOnBytesReadsACopy) {
  Bytes source{1, 2, 3};
  HGlobalStream holder;
  MemoryStream* stream = holder.open(source);
  source[0] = 9;  // the caller's bytes change afterwards
  std::uint8_t first = 0;
  ASSERT_EQ(stream->read(&first, 1), 1u);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(holder.size(), 3u);
}

TEST(HGlobalStream, OpenedEmptyGivesExactlyWhatWasWritten) {
  HGlobalStream holder;
  MemoryStream* stream = holder.open();
  stream->reserve(1000);  // reserved room is not content
  stream->write("hello", 5);
  EXPECT_EQ(holder.bytes(), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(holder.size(), 5u);
  holder.free();
  holder.free();  // a second free gives nothing back twice
  EXPECT_EQ(holder.stream(), nullptr);
  EXPECT_TRUE(holder.bytes().empty());
}

}  // namespace
}  // namespace tavrilo::picture

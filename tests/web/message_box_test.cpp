/*
 * Tests message_box_owned against a scripted seller port. The port records the text, title and
 * style of every box it is asked to show, and answers with the button scripted by answer_next. The
 * text-only call checks the defaults.
 */
#include "web/message_box.h"

#include "platform/seller_port.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::web {
namespace {

class MessageBoxOwned : public ::testing::Test {
 protected:
  platform::ScriptedSellerPort seller_;
};

TEST_F(MessageBoxOwned, TextAloneIsAnInformationBoxUnderTheFriendlyTitle) {
  EXPECT_EQ(message_box_owned(seller_, "备份完成"), 0);
  ASSERT_EQ(seller_.asked().size(), 1u);
  const auto asked = seller_.asked()[0];
  EXPECT_EQ(asked.text, "备份完成") << test::readable(asked.text);
  EXPECT_EQ(asked.title, "友情提醒") << test::readable(asked.title);
  EXPECT_EQ(asked.style, 0x40);
}

TEST_F(MessageBoxOwned, GivesThePressedButtonMinusOne) {
  struct Case {
    int button;
    int result;
  } cases[] = {{platform::kIdOk, 0}, {platform::kIdCancel, 1}, {platform::kIdYes, 5}, {platform::kIdNo, 6}};
  // answer_next scripts one press per call, and asked() keeps every request, so the loop below can
  // check all four boxes.
  for (const auto& c : cases) {
    seller_.answer_next(c.button);
    EXPECT_EQ(message_box_owned(seller_, "删除所选商品?", 0x24, "提示"), c.result) << c.button;
  }
  for (const auto& asked : seller_.asked()) {
    EXPECT_EQ(asked.style, 0x24);
    EXPECT_EQ(asked.title, "提示");
  }
}

}  // namespace
}  // namespace tavrilo::web

#include "web/message_box.h"

#include "platform/ui_hooks.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::web {
namespace {

class MessageBoxOwned : public ::testing::Test {
 protected:
  void SetUp() override { platform::ui_hooks().set_message_box(std::ref(boxes_)); }
  void TearDown() override { platform::ui_hooks().reset(); }
  platform::ScriptedMessageBoxes boxes_;
};

TEST_F(MessageBoxOwned, TextAloneIsAnInformationBoxUnderTheFriendlyTitle) {
  EXPECT_EQ(message_box_owned("备份完成"), 0);
  ASSERT_EQ(boxes_.count(), 1u);
  const auto asked = boxes_.asked()[0];
  EXPECT_EQ(asked.text, "备份完成") << test::readable(asked.text);
  EXPECT_EQ(asked.title, "友情提醒") << test::readable(asked.title);
  EXPECT_EQ(asked.style, 0x40);
}

TEST_F(MessageBoxOwned, GivesThePressedButtonMinusOne) {
  struct Case {
    int button;
    int result;
  } cases[] = {{platform::kIdOk, 0}, {platform::kIdCancel, 1}, {platform::kIdYes, 5}, {platform::kIdNo, 6}};
  for (const auto& c : cases) {
    boxes_.answer_next(c.button);
    EXPECT_EQ(message_box_owned("删除所选商品?", 0x24, "提示"), c.result) << c.button;
  }
  for (const auto& asked : boxes_.asked()) {
    EXPECT_EQ(asked.style, 0x24);
    EXPECT_EQ(asked.title, "提示");
  }
}

}  // namespace
}  // namespace tavrilo::web

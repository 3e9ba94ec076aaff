// What an answer of the back-end says, read as JSON and judged by one rule: the answers a
// shelf action and a save get, whose word the record believes (the goods list's pages:
// goods_list_answer_test.cpp).

#include "market/answer_json.h"

#include "fakes/fake_market.h"
#include "support/gbk.h"
#include "web/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavrilo::market {
namespace {

using tavrilo::test::readable;

TEST(AnswerVerdict, AnAnswerSaysSuccessOnlyAsWholeJsonWhoseFrameSaysSoAndNothingSaysFailure) {
  const auto frame = [](std::string_view gbk_word, std::string_view rest = {}) {
    return "{\"status\":{\"code\":1001,\"msg\":" + fakes::json_string(gbk_word) + "}" + std::string(rest) + "}";
  };
  struct Case {
    const char* what;
    std::string answer;  // UTF-8
    bool succeeded;
    std::string why;     // why_not(), of one that does not succeed
    std::optional<std::string> result = std::nullopt;
  };
  const Case cases[] = {
      {"the frame's 正常", frame("正常", ",\"result\":{\"itemId\":\"1\"}"), true, ""},
      {"正常 with its punctuation", frame("正常。"), true, ""},
      // A word of success other than the back-end's 正常 (a save's): no success of a shelf action.
      {"another word of success in the frame", frame("保存成功", ",\"result\":\"123\""), false,
       "应答未表明成功（代码：1001）", "123"},
      {"a result that is a number", frame("保存成功", ",\"result\":123"), false, "应答未表明成功（代码：1001）",
       "123"},
      {"the first result in the answer's order", frame("正常", ",\"data\":{\"result\":\" 9 \"},\"result\":\"8\""), true, "", "9"},
      {"a result of another kind names nothing", frame("正常", ",\"result\":{\"itemId\":\"1\"}"), true, "",
       std::nullopt},
      {"the frame refusing", frame("商品不存在"), false, "商品不存在"},
      {"a failure beside 正常", frame("正常", ",\"success\":false,\"errorMsg\":\"busy\""), false, "busy"},
      {"a failure in an element of a list", frame("正常", ",\"data\":[{\"detail\":{\"error\":\"timeout\"}}]"), false, "timeout"},
      {"a code of failure alone", frame("正常", ",\"code\":\"E7\""), false, "应答未表明成功（代码：E7）"},
      {"a frame without its word", "{\"status\":{\"code\":5000}}", false, "应答未表明成功（代码：5000）"},
      {"no frame", "{\"success\":true}", false, "应答未表明成功"},
      {"cut short", frame("正常", ",\"result\":{\"itemId\":\"1"), false, "应答不完整"},
      {"no JSON, the word in its text", web::utf8_from_gbk("<p>\"msg\":\"正常\"</p>"), false,
       "应答不是有效的JSON：<p>\"msg\":\"正常\"</p>"},
      {"a long page", "<html>" + std::string(300, 'x'), false,
       "应答不是有效的JSON：<html>" + std::string(54, 'x') + "…"},
      {"empty", "", false, "应答为空"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AnswerVerdict verdict = answer_verdict(c.answer);
    EXPECT_EQ(verdict.succeeded(), c.succeeded);
    if (!c.succeeded) {
      EXPECT_EQ(readable(verdict.why_not()), readable(c.why));
    }
    EXPECT_EQ(verdict.result, c.result);
  }
}

}  // namespace
}  // namespace tavrilo::market

/*
 * Checks ScriptEngine, which runs JavaScript text and hands results back as GBK text.
 * script_engine_init must come first; without it every call fails, which is why the fixture calls
 * it in SetUp. Definitions made by execute persist for later eval and run calls until reset or
 * release, and copies share one engine. Script errors make execute return false and the other
 * calls return empty, and the engine stays usable afterwards.
 */
#include "web/script_engine.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::web {
namespace {

using test::readable;

class ScriptEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.script_engine_init(); }
  ScriptEngine engine;
};

TEST_F(ScriptEngineTest, ExecutedDefinitionsServeLaterEvaluations) {
  ASSERT_TRUE(engine.script_engine_execute(
      "function reverse(text) { return text.split('').reverse().join(''); }\n"
      "var salt = 'mls';"));
  // Definitions made by execute stay in the engine for later eval and run calls.
  EXPECT_EQ(engine.script_engine_eval("reverse('abc') + salt"), "cbamls");
  EXPECT_EQ(engine.script_engine_run("reverse", {"xyz"}), "zyx");
}

// Results are the script's own conversion to text. undefined, null and the empty string all come
// back as "", the same as an error.
TEST_F(ScriptEngineTest, ValuesComeBackAsText) {
  struct Case {
    const char* expression;
    const char* text;
  } cases[] = {
      {"1 + 2", "3"},          {"'abc'", "abc"},       {"true", "true"},
      {"0.5 * 3", "1.5"},      {"[1, 2]", "1,2"},      {"1e21", "1e+21"},
      {"undefined", ""},       {"null", ""},           {"''", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.script_engine_eval(c.expression), c.text) << c.expression;
  }
}

// A compile error, a throw, an unknown name or a property of undefined each make execute return
// false and eval return empty.
TEST_F(ScriptEngineTest, ScriptErrorsGiveFalseOrEmpty) {
  const char* statements[] = {
      "function (",                       // does not compile
      "throw new Error('refused');",      // throws
      "missing_function();",              // unknown name
      "var o = {}; o.a.b = 1;",           // property of undefined
  };
  for (const char* statement : statements) {
    EXPECT_FALSE(engine.script_engine_execute(statement)) << statement;
  }
  const char* expressions[] = {
      "1 +",
      "nothing_here.length",
      "({ toString: function () { throw 1; } })",  // its conversion to text throws
      "(function () { throw 'x'; })()",
  };
  // This holds even when only the conversion of the value to text throws.
  for (const char* expression : expressions) {
    EXPECT_EQ(engine.script_engine_eval(expression), "") << expression;
  }
  // The engine stays usable after its errors.
  EXPECT_EQ(engine.script_engine_eval("6 * 7"), "42");
}

TEST_F(ScriptEngineTest, TextsCrossAsGbkAndAreUnicodeInside) {
  ASSERT_TRUE(engine.script_engine_execute("var name = '商品';"));
  // Texts enter as GBK but are Unicode inside: four bytes in give a length of 2.
  EXPECT_EQ(engine.script_engine_eval("name.length"), "2");  // two characters, four GBK bytes
  EXPECT_EQ(readable(engine.script_engine_eval("name + '\\u6807\\u9898'")), readable("商品标题"));
  EXPECT_EQ(readable(engine.script_engine_run("String", {"密码"})), readable("密码"));
  EXPECT_EQ(engine.script_engine_eval("'密码'.charCodeAt(0)"), "23494");  // U+5BC6
}

// run passes every argument as a string. run_int places its integer, as a number, after the first
// text and before the rest.
TEST_F(ScriptEngineTest, RunCallsGlobalFunctionsWithTextAndNumbers) {
  ASSERT_TRUE(engine.script_engine_execute(
      "function kinds() { var out = []; for (var i = 0; i < arguments.length; ++i)"
      " out.push(typeof arguments[i] + ':' + arguments[i]); return out.join(' '); }"));
  EXPECT_EQ(engine.script_engine_run("kinds", {"a", "2"}), "string:a string:2");
  EXPECT_EQ(engine.script_engine_run_int("kinds", "a", 2, {"c"}), "string:a number:2 string:c");
  EXPECT_EQ(engine.script_engine_run("kinds"), "");
  // Six arguments give "string:1" to "string:6", 8 characters each, plus 5 blanks: 53 in all. A
  // seventh argument makes the call return empty.
  EXPECT_EQ(engine.script_engine_run("kinds", {"1", "2", "3", "4", "5", "6"}).size(), 53u);
  EXPECT_EQ(engine.script_engine_run("kinds", {"1", "2", "3", "4", "5", "6", "7"}), "");
  EXPECT_EQ(engine.script_engine_run("no_such_function", {"a"}), "");
  // A name that is missing or is not a function gives empty.
  EXPECT_EQ(engine.script_engine_run("Math", {"a"}), "");  // not a function
}

TEST_F(ScriptEngineTest, ResetForgetsDefinitions) {
  ASSERT_TRUE(engine.script_engine_execute("var kept = 1;"));
  // Reset drops the definitions, but the engine still evaluates.
  engine.script_engine_reset();
  EXPECT_EQ(engine.script_engine_eval("typeof kept"), "undefined");
  EXPECT_EQ(engine.script_engine_eval("1 + 1"), "2");
}

TEST_F(ScriptEngineTest, RunawayAllocationEndsAsAnError) {
  // Endless allocation ends as a failed execute and leaves the engine usable.
  EXPECT_FALSE(engine.script_engine_execute(
      "(function () { var block = [], hoard = []; for (var i = 0; i < 1000; ++i) block.push(i);"
      " for (;;) hoard.push(block.slice()); })();"));
  EXPECT_EQ(engine.script_engine_eval("'still' + ' here'"), "still here");
}

TEST_F(ScriptEngineTest, HostPropertiesAndTheRefusedLanguage) {
  // The language stays "JScript": 1 is refused and 0 keeps it.
  EXPECT_EQ(engine.script_engine_language(), "JScript");
  EXPECT_EQ(engine.script_engine_language(1), "JScript");  // no "vbs" engine: refused
  EXPECT_EQ(engine.script_engine_language(0), "JScript");
  // timeout starts at -1 and returns the value just set. The other setters likewise return what
  // they were given.
  EXPECT_EQ(engine.script_engine_timeout(), -1);
  EXPECT_EQ(engine.script_engine_timeout(5000), 5000);
  EXPECT_EQ(engine.script_engine_state(1), 1);
  EXPECT_FALSE(engine.script_engine_allow_ui(false));
  EXPECT_FALSE(engine.script_engine_allow_ui());
  EXPECT_EQ(engine.script_engine_site_window(77), 77);
  // Code added this way is defined for later evaluations.
  engine.script_engine_add_code("function added() { return 'yes'; }");
  EXPECT_EQ(engine.script_engine_eval("added()"), "yes");
}

TEST_F(ScriptEngineTest, CopiesShareTheEngine) {
  // The copy is another handle on the same engine. Its definition is seen by the original, and
  // releasing the original leaves the copy working.
  ScriptEngine copy = engine;
  ASSERT_TRUE(copy.script_engine_execute("var shared = 'both';"));
  EXPECT_EQ(engine.script_engine_eval("shared"), "both");
  engine.script_engine_release();
  EXPECT_EQ(engine.script_engine_eval("shared"), "");
  EXPECT_EQ(copy.script_engine_eval("shared"), "both");
}

TEST(ScriptEngine, WithoutInitEverythingFails) {
  ScriptEngine engine;
  // Without init, execute fails, eval and run give empty, and even the language is empty.
  EXPECT_FALSE(engine.script_engine_execute("var a = 1;"));
  EXPECT_EQ(engine.script_engine_eval("1"), "");
  EXPECT_EQ(engine.script_engine_run("String", {"a"}), "");
  EXPECT_EQ(engine.script_engine_language(), "");
}

}  // namespace
}  // namespace tavrilo::web

#pragma once
// A JavaScript engine (duktape) for running script text inside the program, such as the
// digest script of the marketplace login. Texts go in and come out as GBK; the engine
// sees them as Unicode.
//
// An engine belongs to one thread; copies share the same engine and its properties.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::web {

// Memory one engine may take; beyond it an allocation fails inside the script, which
// then ends with an error instead of exhausting the process.
inline constexpr std::size_t kScriptMemoryLimit = 64 * 1024 * 1024;

class ScriptEngine {
 public:
  ScriptEngine() = default;
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = default;
  ScriptEngine& operator=(const ScriptEngine&) = default;

  // Creates the engine with the language "JScript". Until then every operation reports
  // failure.
  void script_engine_init();
  // Lets go of the engine (it ends when no copy holds it any more).
  void script_engine_release();

  // Runs script text in the global scope, keeping what it defines. False when the text
  // does not compile or throws.
  bool script_engine_execute(std::string_view statement);
  // The value of an expression as text; empty when it fails or is undefined or null.
  std::string script_engine_eval(std::string_view expression);
  // Forgets everything the scripts defined.
  void script_engine_reset();
  // Calls a global function with up to six text arguments; its result as text, empty on
  // failure, for a name that is not a function, or for more than six arguments.
  std::string script_engine_run(const std::string& name,
                                std::initializer_list<std::string_view> arguments = {});
  // The same with a whole number as the second argument.
  std::string script_engine_run_int(const std::string& name, std::string_view first,
                                    std::int64_t second,
                                    std::initializer_list<std::string_view> rest = {});
  // Kind 0 asks for "JScript", any other kind leaves the language as it is: the engine
  // runs JavaScript only, so a switch to "vbs" is refused. Gives the language in use.
  std::string script_engine_language(std::optional<int> kind = std::nullopt);
  // Sets the time-out in milliseconds, -1 (none) when no value is given; gives it back.
  // The engine has no means to stop a running script, so the value is only kept.
  int script_engine_timeout(std::optional<int> milliseconds = std::nullopt);
  // The script host's state, allow-UI flag and site window, kept for their callers.
  int script_engine_state(std::optional<int> state = std::nullopt);
  bool script_engine_allow_ui(std::optional<bool> allow = std::nullopt);
  std::intptr_t script_engine_site_window(std::optional<std::intptr_t> window = std::nullopt);
  // Adds code to the global scope, as execute does, without a result.
  void script_engine_add_code(std::string_view code);

  struct Host;

 private:
  std::string call(const std::string& name, const std::vector<std::string_view>& texts,
                   std::optional<std::int64_t> second);

  std::shared_ptr<Host> host_;
};

}  // namespace tavrilo::web

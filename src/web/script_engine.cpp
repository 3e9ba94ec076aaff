/*
 * Runs script text in a Duktape heap whose memory is counted and capped, converting texts between
 * the program's GBK and the engine's UTF-8. ScriptEngine holds a shared Host that owns the heap
 * and a few settings. Until script_engine_init creates that Host, and again after a reset whose
 * new heap fails, every method does nothing and gives an empty, zero or false value. Statements
 * and expressions are evaluated in the global scope. call looks up a global function, pushes at
 * most six arguments and gives its result as GBK text.
 */
#include "web/script_engine.h"

#include "platform/codepage.h"

#include <duktape.h>

#include <cstdlib>
#include <vector>

namespace tavrilo::web {

// The allocator callbacks get this Host's address as their user data, so it must keep one address
// while its heap lives; copying is deleted and the engine holds it through a shared pointer.
struct ScriptEngine::Host {
  duk_context* context = nullptr;
  std::size_t allocated = 0;  // bytes the engine holds, against kScriptMemoryLimit
  std::string language = "JScript";
  int timeout = 10000;
  int state = 0;
  bool allow_ui = true;
  std::intptr_t site_window = 0;

  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    if (context) duk_destroy_heap(context);
  }
};

namespace {

using Host = ScriptEngine::Host;

// Each block the engine takes carries its size in front, so that the engine's total can
// be kept and bounded.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

// The size is stored at the start of the block, and the engine's pointer lies kBlockHeader bytes
// after it, so the engine still gets max_align_t alignment.
std::size_t& block_size(void* block) { return *static_cast<std::size_t*>(block); }

void* engine_alloc(void* udata, duk_size_t size) {
  auto* host = static_cast<Host*>(udata);
  // The budget check subtracts instead of adding, so size plus allocated cannot overflow. With 100
  // bytes left, a request for 101 gets null, which the engine treats as out of memory.
  if (size > kScriptMemoryLimit - host->allocated) return nullptr;
  void* block = std::malloc(size + kBlockHeader);
  if (!block) return nullptr;
  block_size(block) = size;
  host->allocated += size;
  return static_cast<char*>(block) + kBlockHeader;
}

// Freeing null does nothing, as the engine's allocator contract requires.
void engine_free(void* udata, void* pointer) {
  if (!pointer) return;
  auto* host = static_cast<Host*>(udata);
  void* block = static_cast<char*>(pointer) - kBlockHeader;
  host->allocated -= block_size(block);
  std::free(block);
}

// Reallocating from null acts as an allocation, and reallocating to size zero acts as a free.
void* engine_realloc(void* udata, void* pointer, duk_size_t size) {
  if (!pointer) return engine_alloc(udata, size);
  if (size == 0) {
    engine_free(udata, pointer);
    return nullptr;
  }
  auto* host = static_cast<Host*>(udata);
  void* block = static_cast<char*>(pointer) - kBlockHeader;
  const std::size_t old_size = block_size(block);
  // Only growth is checked against the budget; shrinking always proceeds. A 64-byte block growing
  // to 96 needs 32 bytes left.
  if (size > old_size && size - old_size > kScriptMemoryLimit - host->allocated) return nullptr;
  void* moved = std::realloc(block, size + kBlockHeader);
  // When realloc fails, the old block stays valid and stays counted.
  if (!moved) return nullptr;
  block_size(moved) = size;
  host->allocated = host->allocated - old_size + size;
  return static_cast<char*>(moved) + kBlockHeader;
}

bool create_context(Host& host) {
  host.context = duk_create_heap(engine_alloc, engine_realloc, engine_free, &host, nullptr);
  return host.context != nullptr;
}

// Script texts are GBK in the program and Unicode in the engine.
std::optional<std::string> to_engine(std::string_view gbk) {
  return platform::convert(gbk, platform::CodePage::Gbk, platform::CodePage::Utf8, true);
}

// This runs under duk_safe_call, so a value whose own conversion to text throws is caught here
// instead of escaping.
duk_ret_t coerce_to_string(duk_context* context, void*) {
  duk_to_string(context, -1);
  return 1;
}

// Takes the value on top of the stack as GBK text: empty for undefined and null, and for
// a value whose own conversion to text throws.
std::string take_text(duk_context* context) {
  if (duk_is_null_or_undefined(context, -1)) {
    duk_pop(context);
    return {};
  }
  if (duk_safe_call(context, coerce_to_string, nullptr, 1, 1) != DUK_EXEC_SUCCESS) {
    duk_pop(context);
    return {};
  }
  duk_size_t length = 0;
  // The length is used rather than a terminator, so text holding zero bytes is kept whole.
  const char* text = duk_get_lstring(context, -1, &length);
  std::string utf8 = text ? std::string(text, length) : std::string();
  duk_pop(context);
  return platform::utf8_to_gbk(utf8);
}

// Evaluates script text in the global scope; leaves the completion value on the stack
// when it succeeds.
bool evaluate(duk_context* context, std::string_view gbk) {
  const auto utf8 = to_engine(gbk);
  if (!utf8) return false;
  // A compile or run error leaves the error value on the stack instead of the completion value.
  if (duk_peval_lstring(context, utf8->data(), utf8->size()) != 0) {
    duk_pop(context);  // the error
    return false;
  }
  return true;
}

}  // namespace

ScriptEngine::~ScriptEngine() { script_engine_release(); }

// A failed heap creation leaves host_ as it was.
void ScriptEngine::script_engine_init() {
  auto host = std::make_shared<Host>();
  if (!create_context(*host)) return;
  host_ = std::move(host);
}

void ScriptEngine::script_engine_release() { host_.reset(); }

bool ScriptEngine::script_engine_execute(std::string_view statement) {
  if (!host_) return false;
  if (!evaluate(host_->context, statement)) return false;
  // Drops the completion value, so the stack stays balanced across statements.
  duk_pop(host_->context);
  return true;
}

std::string ScriptEngine::script_engine_eval(std::string_view expression) {
  if (!host_ || !evaluate(host_->context, expression)) return {};
  // take_text pops the completion value it reads.
  return take_text(host_->context);
}

void ScriptEngine::script_engine_reset() {
  if (!host_) return;
  // Globals defined by earlier scripts vanish with the old heap. The state returns to 0, while the
  // language, time-out, UI and window settings stay.
  duk_destroy_heap(host_->context);
  host_->context = nullptr;
  host_->state = 0;
  // If no new heap can be made, the Host is dropped, so later calls give empty results.
  if (!create_context(*host_)) host_.reset();
}

std::string ScriptEngine::call(const std::string& name, const std::vector<std::string_view>& texts,
                               std::optional<std::int64_t> second) {
  const std::size_t count = texts.size() + (second ? 1 : 0);
  // The limit of six counts the number as well as the texts.
  if (!host_ || count > 6) return {};
  std::vector<std::string> converted;
  for (std::string_view text : texts) {
    auto utf8 = to_engine(text);
    if (!utf8) return {};
    converted.push_back(std::move(*utf8));
  }
  const auto utf8_name = to_engine(name);
  if (!utf8_name) return {};
  duk_context* context = host_->context;
  duk_push_global_object(context);
  // A missing property pushes undefined, so exactly one value stays on the stack after the global
  // object is removed.
  const bool found = duk_get_prop_lstring(context, -1, utf8_name->data(), utf8_name->size()) &&
                     duk_is_callable(context, -1);
  duk_remove(context, -2);  // the global object
  if (!found) {
    duk_pop(context);
    return {};
  }
  // The texts in order, the number (when there is one) in the second place.
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // With texts "a", "b" and the number 5, the arguments are pushed as "a", 5, "b".
    if (second && i == 1) {
      duk_push_number(context, static_cast<duk_double_t>(*second));
    } else {
      const std::string& text = converted[next++];
      duk_push_lstring(context, text.data(), text.size());
    }
  }
  // duk_pcall replaces the function and its arguments with the result or the error.
  if (duk_pcall(context, static_cast<duk_idx_t>(count)) != DUK_EXEC_SUCCESS) {
    duk_pop(context);
    return {};
  }
  return take_text(context);
}

std::string ScriptEngine::script_engine_run(const std::string& name,
                                            std::initializer_list<std::string_view> arguments) {
  return call(name, std::vector<std::string_view>(arguments), std::nullopt);
}

std::string ScriptEngine::script_engine_run_int(const std::string& name, std::string_view first,
                                                std::int64_t second,
                                                std::initializer_list<std::string_view> rest) {
  // The first text comes before the rest, because call puts the number in the second place, right
  // after it.
  std::vector<std::string_view> texts{first};
  texts.insert(texts.end(), rest.begin(), rest.end());
  return call(name, texts, second);
}

std::string ScriptEngine::script_engine_language(std::optional<int> kind) {
  if (!host_) return {};
  if (kind == 0) host_->language = "JScript";
  return host_->language;
}

int ScriptEngine::script_engine_timeout(std::optional<int> milliseconds) {
  if (!host_) return 0;
  host_->timeout = milliseconds.value_or(-1);
  return host_->timeout;
}

int ScriptEngine::script_engine_state(std::optional<int> state) {
  if (!host_) return 0;
  if (state) host_->state = *state;
  return host_->state;
}

bool ScriptEngine::script_engine_allow_ui(std::optional<bool> allow) {
  if (!host_) return false;
  if (allow) host_->allow_ui = *allow;
  return host_->allow_ui;
}

std::intptr_t ScriptEngine::script_engine_site_window(std::optional<std::intptr_t> window) {
  if (!host_) return 0;
  if (window) host_->site_window = *window;
  return host_->site_window;
}

// The code runs as a statement, and its completion value and success are discarded.
void ScriptEngine::script_engine_add_code(std::string_view code) {
  script_engine_execute(code);
}

}  // namespace tavrilo::web

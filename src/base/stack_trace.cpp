#include "base/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>

// GCC's libbacktrace reads function names, files and lines from the debug
// information; without it calls are named from the dynamic symbols alone.
#if defined(QUELTO_HAVE_LIBBACKTRACE) && __has_include(<backtrace.h>)
#include <backtrace.h>
#define QUELTO_USE_LIBBACKTRACE 1
#endif

namespace quelto {

namespace {

constexpr int kMaxFrames = 64;
// Thrown values alive at the same time; a throw beyond these goes without
// a record.
constexpr int kSlots = 64;

using Destroy = void (*)(void*);

struct ThrowRecord {
  void* object = nullptr;  // null: the slot is free
  const std::type_info* type = nullptr;
  Destroy destroy = nullptr;
  std::uint64_t order = 0;
  int depth = 0;
  void* frames[kMaxFrames] = {};
};

struct ThrowRegistry {
  std::mutex mutex;
  std::uint64_t next_order = 1;
  ThrowRecord slots[kSlots] = {};
};

// Constant-initialised and trivially destroyed, so throws during static
// start-up and at exit are recorded as well as any other.
static_assert(std::is_trivially_destructible_v<std::mutex>);
constinit ThrowRegistry registry;

StackTrace trace_of(const ThrowRecord& record) {
  return StackTrace(std::vector<void*>(record.frames, record.frames + record.depth));
}

// Runs in place of a recorded value's destructor: the record goes with the
// value, so a later value at the same address never finds it.
void forget_thrown(void* object) {
  Destroy destroy = nullptr;
  {
    std::lock_guard lock(registry.mutex);
    for (auto& slot : registry.slots) {
      if (slot.object != object) continue;
      destroy = slot.destroy;
      slot = ThrowRecord{};
      break;
    }
  }
  if (destroy) destroy(object);
}

// Where the calls of interest begin among `taken` frames: at the return
// address `from`, found by value since inlining and the sanitizers'
// own unwinders differ in what they put before it; `fallback` frames in
// when it is not among them.
int first_frame(void* const* frames, int taken, const void* from, int fallback) {
  for (int i = 0; i < taken; ++i)
    if (frames[i] == from) return i;
  return std::min(fallback, taken);
}

// Called by the throw wrapper only; `thrower` is the wrapper's return
// address, inside the function that threw.
[[gnu::noinline]] bool remember_throw(void* object, const std::type_info* type, Destroy destroy,
                                      const void* thrower) noexcept {
  constexpr int kAbove = 4;  // this function, the wrapper, and room for more
  void* frames[kMaxFrames + kAbove];
  const int taken = backtrace(frames, kMaxFrames + kAbove);
  const int first = first_frame(frames, taken, thrower, 2);
  const int depth = std::min(taken - first, kMaxFrames);
  std::lock_guard lock(registry.mutex);
  for (auto& slot : registry.slots) {
    if (slot.object) continue;
    slot.object = object;
    slot.type = type;
    slot.destroy = destroy;
    slot.order = registry.next_order++;
    slot.depth = depth;
    for (int i = 0; i < depth; ++i) slot.frames[i] = frames[i + first];
    return true;
  }
  return false;
}

std::string demangled(const char* name) {
  if (!name) return {};
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                  std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// One function a return address lies in; inlined calls give several for
// one address, innermost first.
struct Call {
  std::string function;
  std::string file;
  int line = 0;
};

#ifdef QUELTO_USE_LIBBACKTRACE
void ignore_error(void*, const char*, int) {}

backtrace_state* debug_info() {
  // One state for the process (libbacktrace never frees one): it keeps what
  // it has read of the debug information and serves every thread.
  static backtrace_state* state = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
  return state;
}

int add_call(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  if (!file && !function) return 0;
  static_cast<std::vector<Call>*>(data)->push_back(Call{demangled(function), file ? file : "", line});
  return 0;
}

void set_symbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  if (!symbol) return;
  std::string name = demangled(symbol);
  // The compiler's split-off parts ("f() [clone .cold]") are the function's.
  if (auto clone = name.find(" [clone "); clone != std::string::npos) name.erase(clone);
  *static_cast<std::string*>(data) = std::move(name);
}
#endif

std::vector<Call> calls_at(std::uintptr_t pc) {
  std::vector<Call> calls;
#ifdef QUELTO_USE_LIBBACKTRACE
  if (backtrace_state* state = debug_info()) {
    backtrace_pcinfo(state, pc, add_call, ignore_error, &calls);
    // The debug information names a member function without its class;
    // the symbol table has the whole name of the function the address
    // lies in (the last, outermost, call).
    std::string symbol;
    backtrace_syminfo(state, pc, set_symbol, ignore_error, &symbol);
    if (!symbol.empty()) {
      if (calls.empty()) calls.push_back(Call{});
      calls.back().function = symbol;
    }
  }
#endif
  if (calls.empty()) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_sname)
      calls.push_back(Call{demangled(info.dli_sname), "", 0});
  }
  return calls;
}

std::string module_of(std::uintptr_t pc) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(pc), &info) || !info.dli_fname || !*info.dli_fname) return {};
  char offset[32];
  std::snprintf(offset, sizeof offset, "+0x%zx",
                static_cast<std::size_t>(pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
  return std::string(info.dli_fname) + offset;
}

}  // namespace

[[gnu::noinline]] StackTrace StackTrace::here(int skip) {
  // Begins at the caller: this function itself is left out.
  const void* caller = __builtin_return_address(0);
  const int extra = skip > 0 ? skip : 0;
  std::vector<void*> frames(static_cast<std::size_t>(kMaxFrames + extra + 4));
  const int taken = backtrace(frames.data(), static_cast<int>(frames.size()));
  const int first = first_frame(frames.data(), taken, caller, 1) + extra;
  if (taken <= first) return {};
  frames.resize(static_cast<std::size_t>(std::min(taken, first + kMaxFrames)));
  frames.erase(frames.begin(), frames.begin() + first);
  return StackTrace(std::move(frames));
}

std::string StackTrace::to_string() const {
  // One naming at a time: libbacktrace's own locking is invisible to
  // ThreadSanitizer, and printing a trace is rare.
  static std::mutex naming;
  std::lock_guard lock(naming);
  std::string out;
  int number = 0;
  for (void* frame : frames_) {
    // A return address points just past its call; the call is the byte
    // before it.
    const auto pc = reinterpret_cast<std::uintptr_t>(frame) - 1;
    const auto calls = calls_at(pc);
    if (calls.empty()) {
      char address[32];
      std::snprintf(address, sizeof address, "%p", frame);
      const std::string module = module_of(pc);
      out +=
          "  #" + std::to_string(number++) + " " + address + (module.empty() ? "" : " in " + module) + "\n";
      continue;
    }
    for (const auto& call : calls) {
      out += "  #" + std::to_string(number++) + " " + (call.function.empty() ? "??" : call.function);
      if (!call.file.empty()) {
        out += " at " + call.file + ":" + std::to_string(call.line);
      } else if (const std::string module = module_of(pc); !module.empty()) {
        out += " in " + module;
      }
      out += "\n";
    }
  }
  return out;
}

StackTrace stack_trace_of(const std::exception& error) {
  const void* object = dynamic_cast<const void*>(&error);
  std::lock_guard lock(registry.mutex);
  for (const auto& slot : registry.slots)
    if (slot.object && slot.object == object) return trace_of(slot);
  return {};
}

StackTrace current_exception_trace() {
  if (!std::current_exception()) return {};
  try {
    throw;
  } catch (const std::exception& error) {
    return stack_trace_of(error);
  } catch (...) {
  }
  // A value of another type cannot be found by its address here: the
  // newest living one of its type is taken.
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return {};
  std::lock_guard lock(registry.mutex);
  const ThrowRecord* newest = nullptr;
  for (const auto& slot : registry.slots) {
    if (!slot.object || !slot.type || *slot.type != *type) continue;
    if (!newest || slot.order > newest->order) newest = &slot;
  }
  return newest ? trace_of(*newest) : StackTrace{};
}

}  // namespace quelto

// The link option --wrap=__cxa_throw sends every throw of the objects
// linked into a program here first; these names are the linker's.
extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, quelto::Destroy destroy);

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, quelto::Destroy destroy) {
  if (quelto::remember_throw(object, type, destroy, __builtin_return_address(0)))
    destroy = &quelto::forget_thrown;
  __real___cxa_throw(object, type, destroy);
}
}

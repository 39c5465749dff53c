// The reader of every JSON text from outside: it never throws anything but
// its own error, and what it gives copies and dumps within the stack.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = quelto::try_parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  quelto::json copy = *parsed;
  std::string text = copy.dump(-1, ' ', false, quelto::json::error_handler_t::replace);
  // What was written reads back to the same tree.
  auto again = quelto::try_parse_json(text);
  if (!again || *again != copy) __builtin_trap();
  return 0;
}

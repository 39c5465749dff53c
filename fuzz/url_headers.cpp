// The URL helpers and the parsers of the Link and rate-limit headers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/errors.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelto;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_link_header(text);
  (void)parse_query(text);
  (void)percent_decode(text);
  (void)url_origin(text);
  std::string encoded = encode_path_segment(text);
  // Encoding the text as a path segment and decoding it with false must give back the input
  // exactly; any difference traps.
  if (percent_decode(encoded, false) != text) __builtin_trap();
  (void)append_query(std::string(text), parse_query(text));
  // The input serves both as the message and as the X-RateLimit-Reset value that reset_time then
  // reads.
  RateLimited limited(std::string(text), HttpHeaders{{"X-RateLimit-Reset", std::string(text)}});
  (void)limited.reset_time();
  return 0;
}

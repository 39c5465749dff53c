#pragma once

#include <map>
#include <string>
#include <string_view>

#include "net/http_types.h"

namespace quelto {

// Percent-encodes everything but the unreserved characters (letters,
// digits, "-", ".", "_", "~"), so an id, a name or a tag put into a path
// can never add a segment, a query or a fragment.
std::string encode_path_segment(std::string_view text);

// application/x-www-form-urlencoded: like encode_path_segment, with a
// blank as "+".
std::string form_encode(std::string_view text);
std::string form_encode(const QueryParams& params);

// Decodes "%XX" and, when `plus_is_space`, "+" as a blank.
std::string percent_decode(std::string_view text, bool plus_is_space = true);

// Splits "a=1&b=2" into decoded pairs, in order.
QueryParams parse_query(std::string_view query);

// `url` with `params` appended ("?" or "&" as the URL needs).
std::string append_query(const std::string& url, const QueryParams& params);

// The links of an RFC 8288 Link header by relation: `<url>; rel="next"`.
std::map<std::string, std::string> parse_link_header(std::string_view value);

// "https://host:port" of an absolute URL, or empty.
std::string url_origin(std::string_view url);

}  // namespace quelto

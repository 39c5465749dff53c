/*
 * Gives header lists case-blind lookup and replacement, and builds multipart parts and request
 * bodies. Headers stay an ordered vector of pairs: set removes every line of that name, in any
 * case, and appends one new line at the end, while find returns the first match.
 */
#include "net/http_types.h"

#include <algorithm>
#include <cctype>

#include "net/url.h"

namespace quelto {
namespace {

// Sizes are compared first; each char goes through unsigned char because tolower on a negative
// char is undefined.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void HttpHeaders::set(const std::string& name, std::string value) {
  // Setting "x-id" over "X-Id" leaves one line, spelled "x-id", now last.
  std::erase_if(items_, [&](const auto& item) { return same_name(item.first, name); });
  items_.emplace_back(name, std::move(value));
}

std::optional<std::string> HttpHeaders::find(std::string_view name) const {
  for (const auto& [key, value] : items_) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

std::string HttpHeaders::get(std::string_view name, std::string fallback) const {
  auto value = find(name);
  // A header present with an empty value returns that empty value, not `fallback`.
  return value ? *value : fallback;
}

MultipartPart MultipartPart::field(std::string name, std::string value) {
  MultipartPart part;
  part.name = std::move(name);
  part.data = std::move(value);
  return part;
}

MultipartPart MultipartPart::from_file(std::string name, std::filesystem::path file,
                                       std::string content_type) {
  MultipartPart part;
  part.name = std::move(name);
  part.file = std::move(file);
  part.content_type = std::move(content_type);
  return part;
}

MultipartPart MultipartPart::from_data(std::string name, std::string data, std::string filename,
                                       std::string content_type) {
  MultipartPart part;
  part.name = std::move(name);
  part.data = std::move(data);
  part.filename = std::move(filename);
  part.content_type = std::move(content_type);
  return part;
}

// Overwrites any earlier body and content type; `multipart` is left as it is.
HttpRequest& HttpRequest::form(const QueryParams& fields) {
  body = form_encode(fields);
  content_type = "application/x-www-form-urlencoded";
  return *this;
}

HttpRequest& HttpRequest::json(std::string text) {
  body = std::move(text);
  content_type = "application/json";
  return *this;
}

}  // namespace quelto

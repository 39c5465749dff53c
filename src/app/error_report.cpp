#include "app/error_report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "net/errors.h"

namespace quelto {

std::string failure_type_name(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                  std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

Failure Failure::of(const std::exception& error) {
  Failure failure;
  failure.text = error.what() ? error.what() : "";
  failure.type = failure_type_name(error);
  if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
    failure.status = http->status();
    failure.body = http->body();
  }
  return failure;
}

Failure Failure::message(std::string text) {
  Failure failure;
  failure.text = std::move(text);
  failure.type = "Error";
  return failure;
}

namespace {

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Texts that stand for no value at all.
bool says_nothing(const std::string& text) {
  std::string t = trimmed(text);
  return t.empty() || t == "None" || t == "null";
}

// The short name without namespaces ("HttpError" of "quelto::HttpError").
std::string short_type(const std::string& type) {
  auto colon = type.rfind("::");
  return colon == std::string::npos ? type : type.substr(colon + 2);
}

}  // namespace

std::string failure_message(const Failure& failure) {
  std::string message = failure.text;
  bool only_type = !failure.type.empty() &&
                   (trimmed(message) == failure.type || trimmed(message) == short_type(failure.type));
  if (says_nothing(message) || only_type) {
    if (failure.body && !failure.body->empty())
      message = *failure.body;
    else if (failure.status)
      message = "HTTP status " + std::to_string(*failure.status);
  }
  if (says_nothing(message)) message = failure.type.empty() ? "Error" : failure.type;
  return message;
}

}  // namespace quelto

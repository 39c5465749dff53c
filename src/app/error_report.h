#pragma once

#include <exception>
#include <optional>
#include <string>

namespace quelto {

// What the error report knows of a failure.
struct Failure {
  // What the failure says of itself (what()).
  std::string text;
  // Its type name, as the last resort of a message.
  std::string type;
  // The server's answer, when the failure is a refused server call.
  std::optional<int> status;
  std::optional<std::string> body;

  // A caught failure; a refused server call brings its answer along.
  static Failure of(const std::exception& error);
  // A refusal the caller words itself.
  static Failure message(std::string text);
};

// The readable type name of a caught failure ("quelto::HttpError").
std::string failure_type_name(const std::exception& error);

// The message the user hears: the failure's text; when that says nothing
// (empty, a no-value word, or only the type name), the server's answer;
// at last the type name.
std::string failure_message(const Failure& failure);

}  // namespace quelto

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelto {

// A compiled PCRE2 pattern in UTF + UCP mode, so `\w`, `\d`, `\s` and `\b`
// know every script. The one regular-expression type of the program (never
// std::regex). Compiled once (JIT where available); matching is safe from
// any number of threads at once.
class Regex {
 public:
  enum Flags : unsigned {
    none = 0,
    ignore_case = 1u << 0,
    multiline = 1u << 1,  // ^ and $ at every line
    dot_all = 1u << 2,    // . matches line breaks
  };

  // Throws std::invalid_argument with PCRE2's message for a bad pattern.
  explicit Regex(std::string_view pattern, unsigned flags = none);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // One match: byte offsets into the subject, per group (0 is the whole
  // match); an unset group has start == npos.
  struct Match {
    std::string_view subject;
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // start, end

    std::size_t start(std::size_t group = 0) const { return groups[group].first; }
    std::size_t end(std::size_t group = 0) const { return groups[group].second; }
    std::string_view str(std::size_t group = 0) const;
  };

  // The first match at or after byte `from`; nothing when none (or when the
  // subject is not valid UTF-8 from there on).
  std::optional<Match> search(std::string_view subject, std::size_t from = 0) const;
  bool matches_in(std::string_view subject) const { return search(subject).has_value(); }
  // Every non-overlapping match, left to right.
  std::vector<Match> find_all(std::string_view subject) const;
  // Every match replaced by the text `make` gives for it.
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const Match&)>& make) const;
  // Every match replaced by a literal text (no group references).
  std::string replace_all(std::string_view subject, std::string_view literal) const;

  // The pattern that matches `text` literally.
  static std::string escape(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quelto

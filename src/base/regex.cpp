/*
 * Wraps PCRE2 with 8-bit code units behind Regex: the constructor compiles with UTF and UCP and
 * tries JIT, search runs one match and copies PCRE2's offset vector into a Match of byte offsets,
 * and find_all and replace_all walk the subject by repeated searches. Match data comes from a
 * thread-local block, so searches on different threads never share one.
 */
#include "base/regex.h"

// Must come before including pcre2.h to select the 8-bit API.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace quelto {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  // Also runs when the constructor throws after a failed compile, with code still null, which
  // pcre2_code_free accepts.
  ~Impl() { pcre2_code_free(code); }
};

namespace {

// One match block per thread, grown to the largest pattern used on it.
struct MatchData {
  pcre2_match_data* data = nullptr;
  ~MatchData() { pcre2_match_data_free(data); }
  // Needs capture count plus one offset pairs, e.g. 4 for a pattern with 3 groups; the block holds
  // at least 16 and is replaced only when too small, so it only grows.
  pcre2_match_data* for_code(const pcre2_code* code) {
    uint32_t needed = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &needed);
    ++needed;
    if (!data || pcre2_get_ovector_count(data) < needed) {
      pcre2_match_data_free(data);
      data = pcre2_match_data_create(needed < 16 ? 16 : needed, nullptr);
    }
    return data;
  }
};

thread_local MatchData tls_match;

}  // namespace

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (flags & ignore_case) options |= PCRE2_CASELESS;
  if (flags & multiline) options |= PCRE2_MULTILINE;
  if (flags & dot_all) options |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                              &offset, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::invalid_argument("Bad pattern at " + std::to_string(offset) + ": " +
                                reinterpret_cast<const char*>(message));
  }
  // The result is not checked; when JIT compiling fails, matching uses the interpreter.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when absent
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::string_view Regex::Match::str(std::size_t group) const {
  if (group >= groups.size() || groups[group].first == std::string_view::npos) return {};
  return subject.substr(groups[group].first, groups[group].second - groups[group].first);
}

std::optional<Regex::Match> Regex::search(std::string_view subject, std::size_t from) const {
  // from == size is allowed so an empty match at the very end can be found.
  if (from > subject.size()) return std::nullopt;
  pcre2_match_data* data = tls_match.for_code(impl_->code);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0,
                       data, nullptr);
  // Zero or negative covers both no match and a matching error; for_code sizes the block so zero
  // does not come from a short offset vector.
  if (rc <= 0) return std::nullopt;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  uint32_t groups = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
  Match m{subject, {}};
  m.groups.reserve(groups + 1);
  // Groups at or past rc, or unset, get npos pairs, so groups always has capture count plus one
  // entries.
  for (uint32_t i = 0; i <= groups; ++i) {
    if (int(i) < rc && ov[2 * i] != PCRE2_UNSET)
      m.groups.emplace_back(ov[2 * i], ov[2 * i + 1]);
    else
      m.groups.emplace_back(std::string_view::npos, std::string_view::npos);
  }
  return m;
}

namespace {

// Where to look next after a match, stepping over an empty match by one
// whole UTF-8 character.
std::size_t next_start(std::string_view subject, const Regex::Match& m) {
  if (m.end() > m.start()) return m.end();
  // Example: an empty match at 0 before "é" (two bytes) steps to 1, a continuation byte, then to
  // 2; at the subject's end this gives size + 1, which stops the callers' loops.
  std::size_t pos = m.end() + 1;
  while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

std::vector<Regex::Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  std::size_t from = 0;
  // The `<=` lets a final empty match at the very end be found.
  while (from <= subject.size()) {
    auto m = search(subject, from);
    if (!m) break;
    from = next_start(subject, *m);
    out.push_back(std::move(*m));
  }
  return out;
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const Match&)>& make) const {
  std::string out;
  std::size_t copied = 0, from = 0;
  while (from <= subject.size()) {
    auto m = search(subject, from);
    if (!m) break;
    out.append(subject.substr(copied, m->start() - copied));
    out += make(*m);
    copied = m->end();
    std::size_t next = next_start(subject, *m);
    // With pattern "x*", subject "ab" and "-" made for each match, this gives "-a-b-": each empty
    // match copies the next character and the last one sits at the end.
    if (m->end() == m->start() && m->end() < subject.size()) {
      // An empty match keeps the character it stood before.
      out.append(subject.substr(m->end(), next - m->end()));
      copied = next;
    }
    from = next;
  }
  if (copied < subject.size()) out.append(subject.substr(copied));
  return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view literal) const {
  // The lambda holds `literal` by reference, which is used only within this call.
  return replace_all(subject, [&](const Match&) { return std::string(literal); });
}

std::string Regex::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes 0x80 and up pass unescaped, keeping UTF-8 sequences whole; every other non-word byte,
    // space included, gets a backslash, so "a.b" becomes "a\.b".
    bool word =
        (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
    if (!word) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace quelto

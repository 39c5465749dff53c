/*
 * Turns post HTML into plain text two ways: strip_html makes one collapsed line for display, and
 * html_to_text_for_edit keeps paragraph and line breaks and turns mention links back into "@acct".
 * Both run the tag passes before decoding character references, so an escaped "&lt;b&gt;" survives
 * as text instead of being removed as a tag. References are read either as numbers or by name from
 * the table in html_entities.inc, and small UTF-8 helpers encode, decode and trim by code point.
 */
#include "models/html_text.h"

#include <algorithm>
#include <cstring>

#include "base/regex.h"

namespace quelto {

namespace {

struct NamedReference {
  std::string_view name;
  std::string_view value;
};

struct NumericReplacement {
  char32_t code;
  char32_t replacement;
};

#include "models/html_entities.inc"

// lower_bound needs kNamedReferences ordered by name under string_view's <. An entry out of order
// would simply be missed.
const NamedReference* find_named(std::string_view name) {
  auto it = std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                             [](const NamedReference& r, std::string_view n) { return r.name < n; });
  if (it != std::end(kNamedReferences) && it->name == name) return it;
  return nullptr;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

char32_t numeric_result(unsigned long long code) {
  for (const auto& r : kNumericReplacements)
    if (r.code == code) return r.replacement;
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  return char32_t(code);
}

// Reads a reference starting at text[pos] == '&'. On success appends its
// text and gives the position after it; otherwise gives pos unchanged.
std::size_t decode_one(std::string_view text, std::size_t pos, std::string& out) {
  std::size_t i = pos + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t start = i;
    unsigned long long code = 0;
    while (i < text.size() && (hex ? is_hex(text[i]) : (text[i] >= '0' && text[i] <= '9'))) {
      // Accumulation stops once code passes 0x10FFFF, so long digit runs cannot overflow, yet
      // every digit is still consumed. "&#x110000;" reaches 0x110000 and gives U+FFFD.
      if (code <= 0x10FFFF)
        code = code * (hex ? 16 : 10) + unsigned(hex ? hex_value(text[i]) : text[i] - '0');
      ++i;
    }
    if (i == start) return pos;
    if (i < text.size() && text[i] == ';') ++i;
    append_utf8(out, numeric_result(code));
    return i;
  }
  // A name: up to 32 characters that are not white space, "<", "&", "#"
  // or ";", then an optional ";".
  std::size_t end = i;
  while (end < text.size() && end - i < 32) {
    char c = text[end];
    if (c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';')
      break;
    ++end;
  }
  if (end == i) return pos;
  std::size_t with_semicolon = end < text.size() && text[end] == ';' ? end + 1 : end;
  if (auto ref = find_named(text.substr(i, with_semicolon - i))) {
    out += ref->value;
    return with_semicolon;
  }
  // The legacy names that need no ";": the longest that fits.
  for (std::size_t len = with_semicolon - i - 1; len >= 2; --len) {
    if (auto ref = find_named(text.substr(i, len))) {
      out += ref->value;
      return i + len;
    }
  }
  return pos;
}

// lower must already be lowercase, since only the text side is folded. A match that would run past
// the end fails instead of reading beyond it.
bool ieq(std::string_view text, std::size_t pos, std::string_view lower) {
  if (pos + lower.size() > text.size()) return false;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    char c = text[pos + k];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lower[k]) return false;
  }
  return true;
}

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Replaces "</p>" and "</div>" (any case) by a blank.
std::string replace_block_ends(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // A '<' that starts no block end is copied and scanning resumes one byte later, so "<</p>" still
  // finds its "</p>".
  std::size_t i = 0;
  while (i < in.size()) {
    const char* lt = static_cast<const char*>(std::memchr(in.data() + i, '<', in.size() - i));
    if (!lt) {
      out.append(in.substr(i));
      break;
    }
    std::size_t at = std::size_t(lt - in.data());
    out.append(in.substr(i, at - i));
    if (ieq(in, at, "</p>")) {
      out += ' ';
      i = at + 4;
    } else if (ieq(in, at, "</div>")) {
      out += ' ';
      i = at + 6;
    } else {
      out += '<';
      i = at + 1;
    }
  }
  return out;
}

// Length of a "<br\s*/?>" (any case) at `at`, or 0.
std::size_t line_break_at(std::string_view in, std::size_t at) {
  // After "<br" come optional white space, an optional "/" and ">". "<BR />" gives 6, while "<br
  // class=x>" and "<bra>" give 0 and are left for remove_tags.
  if (!ieq(in, at, "<br")) return 0;
  std::size_t j = at + 3;
  while (j < in.size()) {
    if (ascii_space(in[j])) {
      ++j;
      continue;
    }
    // Unicode white space beyond ASCII counts too.
    std::size_t k = j;
    char32_t c = next_utf8(in, k);
    if (c >= 0x80 && is_unicode_space(c)) {
      j = k;
      continue;
    }
    break;
  }
  if (j < in.size() && in[j] == '/') ++j;
  if (j < in.size() && in[j] == '>') return j + 1 - at;
  return 0;
}

std::string replace_line_breaks(std::string_view in, std::string_view with) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const char* lt = static_cast<const char*>(std::memchr(in.data() + i, '<', in.size() - i));
    if (!lt) {
      out.append(in.substr(i));
      break;
    }
    std::size_t at = std::size_t(lt - in.data());
    out.append(in.substr(i, at - i));
    if (std::size_t len = line_break_at(in, at)) {
      out += with;
      i = at + len;
    } else {
      out += '<';
      i = at + 1;
    }
  }
  return out;
}

// Removes every "<[^>]+>".
std::string remove_tags(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const char* lt = static_cast<const char*>(std::memchr(in.data() + i, '<', in.size() - i));
    if (!lt) {
      out.append(in.substr(i));
      break;
    }
    std::size_t at = std::size_t(lt - in.data());
    out.append(in.substr(i, at - i));
    // The search for '>' starts after the '<'. When none follows, the rest is kept whole, so "a <
    // b" stays "a < b".
    std::size_t gt = in.find('>', at + 1);
    if (gt == std::string_view::npos) {
      out.append(in.substr(at));
      break;
    }
    if (gt == at + 1) {  // "<>" is no tag
      out += "<";
      i = at + 1;
      continue;
    }
    i = gt + 1;
  }
  return out;
}

// Runs of white space to one blank, ends trimmed.
std::string collapse_spaces(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // pending records white space seen since the last kept character. A blank is written only before
  // the next kept character and only when something precedes it, which trims both ends: "  a \n b
  // " gives "a b".
  bool pending = false;
  std::size_t i = 0;
  while (i < in.size()) {
    unsigned char u = static_cast<unsigned char>(in[i]);
    if (u < 0x80) {
      if (ascii_space(char(u)) || (u >= 0x1C && u <= 0x1F)) {
        pending = true;
      } else {
        if (pending && !out.empty()) out += ' ';
        pending = false;
        out += char(u);
      }
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t c = next_utf8(in, i);
    if (is_unicode_space(c)) {
      pending = true;
    } else {
      if (pending && !out.empty()) out += ' ';
      pending = false;
      out.append(in.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

char32_t next_utf8(std::string_view text, std::size_t& pos) {
  unsigned char b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  // A stray continuation byte, or a sequence cut short by the end, advances one byte and gives
  // U+FFFD, so callers always make progress.
  if (len == 0 || pos + std::size_t(len) > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  // 0x7F >> len keeps the lead byte's payload bits. For C3 A9, len is 2 and the mask 0x1F leaves
  // 3, then (3 << 6) | 0x29 gives U+E9.
  char32_t c = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char b = static_cast<unsigned char>(text[pos + std::size_t(k)]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += std::size_t(len);
  return c;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_left(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t k = i;
    if (!is_unicode_space(next_utf8(text, k))) break;
    i = k;
  }
  return text.substr(i);
}

std::string_view trim_unicode_right(std::string_view text) {
  while (!text.empty()) {
    // Step back over one UTF-8 character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t k = start;
    if (!is_unicode_space(next_utf8(text, k))) break;
    text = text.substr(0, start);
  }
  return text;
}

std::string_view trim_unicode(std::string_view text) {
  return trim_unicode_right(trim_unicode_left(text));
}

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char* amp = static_cast<const char*>(std::memchr(text.data() + i, '&', text.size() - i));
    if (!amp) {
      out.append(text.substr(i));
      break;
    }
    std::size_t at = std::size_t(amp - text.data());
    out.append(text.substr(i, at - i));
    std::size_t after = decode_one(text, at, out);
    if (after == at) {
      out += '&';
      i = at + 1;
    } else {
      i = after;
    }
  }
  return out;
}

std::string strip_html(std::string_view html) {
  if (html.empty()) return {};
  // Plain text (a Bluesky post) skips the tag passes.
  if (html.find('<') == std::string_view::npos) {
    if (html.find('&') == std::string_view::npos) return collapse_spaces(html);
    return collapse_spaces(decode_html_entities(html));
  }
  // Block ends become blanks before tags go, so "<p>a</p><p>b</p>" gives "a b", not "ab".
  std::string text = replace_block_ends(html);
  text = replace_line_breaks(text, " ");
  text = remove_tags(text);
  // Decoding follows tag removal so "&lt;b&gt;" ends as the text "<b>". It is skipped when no "&"
  // remains.
  if (text.find('&') != std::string::npos) text = decode_html_entities(text);
  return collapse_spaces(text);
}

std::string html_to_text_for_edit(std::string_view content, const std::vector<UniversalMention>* mentions) {
  if (content.empty()) return {};
  std::string text(content);
  if (mentions) {
    for (const auto& mention : *mentions) {
      if (mention.acct.empty() || !mention.url || mention.url->empty()) continue;
      // The URL is escaped so its "." and "?" match literally, and quotes around href are
      // optional. The lazy ".*?" with dot_all stops at the first "</a>", even across lines.
      Regex link("<a[^>]*href=[\"']?" + Regex::escape(*mention.url) + "[\"']?[^>]*>.*?</a>",
                 Regex::ignore_case | Regex::dot_all);
      text = link.replace_all(text, "@" + mention.acct);
    }
  }
  static const Regex kLineBreak("<br\\s*/?>", Regex::ignore_case);
  static const Regex kParagraphGap("</p>\\s*<p[^>]*>", Regex::ignore_case);
  static const Regex kParagraphTag("</?p[^>]*>", Regex::ignore_case);
  static const Regex kManyBreaks("\\n{3,}");
  text = kLineBreak.replace_all(text, "\n");
  // Gaps go before single tags, so "<p>a</p><p>b</p>" becomes "<p>a\n\nb</p>", then "\na\n\nb\n",
  // and the final trim leaves "a\n\nb".
  text = kParagraphGap.replace_all(text, "\n\n");
  text = kParagraphTag.replace_all(text, "\n");
  text = remove_tags(text);
  text = decode_html_entities(text);
  // "a<br><br></p><p>b" reaches here as "a\n\n\n\nb" and leaves as "a\n\nb", one blank line at
  // most.
  text = kManyBreaks.replace_all(text, "\n\n");
  return std::string(trim_unicode(text));
}

}  // namespace quelto

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/status.h"

namespace quelto {

// Decodes HTML character references as HTML5 does in text: every named
// reference (with its ';', or the legacy names without one, longest name
// first), decimal and hexadecimal ones. Anything else stays as written.
std::string decode_html_entities(std::string_view text);

// A post's HTML as one line of plain text: paragraph and division ends and
// line breaks become blanks, other tags go, references are decoded, runs of
// white space become one blank and the ends are trimmed.
std::string strip_html(std::string_view html);

// A post's HTML as the text an edit starts from: mention links back to
// "@acct", line breaks and paragraphs kept as line breaks (at most one
// empty line in a row), tags removed, references decoded.
std::string html_to_text_for_edit(std::string_view content,
                                  const std::vector<UniversalMention>* mentions = nullptr);

// Unicode white space (what `\s` means in this program's patterns).
bool is_unicode_space(char32_t c);
// The text without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_right(std::string_view text);
std::string_view trim_unicode_left(std::string_view text);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);
// Reads one UTF-8 character at `pos`, advancing it; invalid bytes read as
// U+FFFD one at a time.
char32_t next_utf8(std::string_view text, std::size_t& pos);

}  // namespace quelto

/*
 * Implements the immediate key registry, its key-string translation, and a logger that writes bare
 * warnings. register_key, unregister_key and handle_key work on active_keys, keyed by the exact
 * key string. parse_key splits a string on the separator and sends each part through
 * keycode_from_key. That function tries the modifier table, then the key table, then single
 * characters, and its errors name the key through quoted_key_name.
 */
#include "keyboard_handler/keyboard_handler.h"

#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <mutex>

namespace quelto {

namespace {

// Writes "<message>\n" on standard error, like a bare warning.
class BareStderrSink : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  // Writes only the payload, with no time or level, and flushes each message so it appears at
  // once.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::fwrite(msg.payload.data(), 1, msg.payload.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  void flush_() override { std::fflush(stderr); }
};

}  // namespace

std::shared_ptr<spdlog::logger> keyboard_handler_logger() {
  static const std::shared_ptr<spdlog::logger> kLogger = [] {
    auto sink = std::make_shared<BareStderrSink>();
    // The sink passes only warn and above while the logger accepts debug, so an output added later
    // can still receive debug lines.
    sink->set_level(spdlog::level::warn);
    auto made = std::make_shared<spdlog::logger>("keyboard_handler", sink);
    made->set_level(spdlog::level::debug);
    made->flush_on(spdlog::level::debug);
    return made;
  }();
  return kLogger;
}

std::string quoted_key_name(const std::string& text) {
  // Double quotes are used only when the text has a single quote and no double quote, so it's
  // becomes "it's". Anything else goes in single quotes, with any single quote escaped.
  const char quote =
      (text.find('\'') != std::string::npos && text.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, quote);
  for (unsigned char c : text) {
    if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += quote;
  return out;
}

void KeyboardHandler::register_key(const std::string& key, HotkeyCommand function) {
  // Both checks come before emplace, so a refused call leaves the map unchanged.
  if (active_keys.contains(key))
    throw KeyboardHandlerError("Key " + key + " is already registered to a function");
  if (!function.callable())
    throw std::invalid_argument("Must provide a callable to be invoked upon keypress");
  active_keys.emplace(key, std::move(function));
}

void KeyboardHandler::unregister_key(const std::string& key, const HotkeyCommand& function) {
  auto it = active_keys.find(key);
  if (it == active_keys.end()) throw KeyboardHandlerError("Key " + key + " not currently registered");
  // Matched by owner and description, because std::function objects can't be compared.
  if (!it->second.same_as(function))
    throw KeyboardHandlerError("key " + key + " is not registered to that function");
  active_keys.erase(it);
}

void KeyboardHandler::handle_key(const std::string& key) {
  auto it = active_keys.find(key);
  if (it == active_keys.end() || !it->second.callable()) return;
  // A copy: the command may unbind its own key while it runs.
  auto run = it->second.run;
  run();
}

ParsedKey BaseWXKeyboardHandler::parse_key(const std::string& keystroke, const std::string& separator) const {
  ParsedKey result;
  std::size_t start = 0;
  while (true) {
    // Every part before a separator is ORed into modifiers and the last part becomes keycode. An
    // empty separator never splits. With control mapped to 2 and no entry for "a", "control+a"
    // gives {2, 65}.
    std::size_t end = separator.empty() ? std::string::npos : keystroke.find(separator, start);
    int value =
        keycode_from_key(keystroke.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      result.keycode = value;
      return result;
    }
    result.modifiers |= value;
    start = end + separator.size();
  }
}

int BaseWXKeyboardHandler::keycode_from_key(const std::string& key) const {
  if (auto it = replacement_mods.find(key); it != replacement_mods.end()) return it->second;
  if (auto it = replacement_keys.find(key); it != replacement_keys.end()) return it->second;
  if (key.size() == 1) {
    const char c = key[0];
    // Tables are searched first with the part exactly as written. After that, "a" and "A" both
    // give 65.
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    // Keys a US layout types without shift that have no name in the table.
    if (c == ',') return 0xBC;
    if (c == '.') return 0xBE;
    if (c == '`') return 0xC0;
  }
  throw KeyboardHandlerError("Could not translate key " + quoted_key_name(key) + " into a valid keycode.");
}

}  // namespace quelto

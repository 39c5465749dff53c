/*
 * Checks a source tree and a compile_commands.json against a bottom-first layering of folders.
 * rules_from_layers turns the layer list into a map from each folder to the set of folders below
 * it. project_rules fixes the project's layers and then removes the platform folders from gui's
 * set. check_tree walks every source file, finds its folder with folder_of, looks that folder up
 * in the map and tests each include line that parse_include recognises. check_compile_commands
 * scans each compile command for toolkit flags outside the toolkit folders, and to_string formats
 * the resulting Violation records as "file:line: text".
 */
#include "layers/include_rules.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

namespace quelto::layers {

namespace {

// Only these four extensions are read: "build_config.h.in" has the extension ".in" and is read,
// while "notes.txt" is skipped.
bool is_source(const std::filesystem::path& path) {
  const auto ext = path.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".inc" || ext == ".in";
}

// opening tells check_tree whether the include used quotes or angle brackets; name is the text
// between the delimiters.
struct IncludeLine {
  char opening = 0;  // '"' or '<'
  std::string name;
};

// `#include "x"` or `#include <x>`, with any blanks around the '#'.
bool parse_include(std::string_view line, IncludeLine& out) {
  // The lambda advances the captured view `line` by reference, so each call moves the same view
  // forward; only spaces and tabs count as blanks.
  auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  // A line whose first non-blank character is not '#' is rejected, so a commented-out "// #include
  // ..." is neither counted nor checked.
  if (line.empty() || line.front() != '#') return false;
  line.remove_prefix(1);
  skip_blanks();
  constexpr std::string_view kInclude = "include";
  // No blank is needed after "include", so "#include<x>" is accepted, while "#includex" fails at
  // the delimiter test below.
  if (!line.starts_with(kInclude)) return false;
  line.remove_prefix(kInclude.size());
  skip_blanks();
  if (line.empty() || (line.front() != '"' && line.front() != '<')) return false;
  // The closing delimiter is chosen to match the opening one, so '#include "a>b"' yields the name
  // "a>b".
  const char closing = line.front() == '"' ? '"' : '>';
  out.opening = line.front();
  line.remove_prefix(1);
  const auto end = line.find(closing);
  // An unterminated line such as '#include "x' is not parsed, so it is neither counted nor
  // checked.
  if (end == std::string_view::npos) return false;
  out.name = std::string(line.substr(0, end));
  return true;
}

// The test is a prefix match on the include name, so "wx/string.h" is seen as a toolkit header
// whether it is written in quotes or in angle brackets.
bool is_toolkit_header(std::string_view name) {
  return name.starts_with("wx/") || name.starts_with("gtk/") || name.starts_with("gdk/");
}

// The top-level folder "" is shown as "main.cpp", so a message never names an empty folder.
std::string folder_name(const std::string& folder) {
  return folder.empty() ? "main.cpp" : folder;
}

// Folders come out in the set's sorted order; an empty set reads "none", as it does for a
// bottom-layer folder such as "base".
std::string list_folders(const std::set<std::string>& folders) {
  if (folders.empty()) return "none";
  std::string out;
  for (const auto& f : folders) {
    if (!out.empty()) out += ", ";
    out += f.empty() ? "main.cpp" : f;
  }
  return out;
}

}  // namespace

// Each folder of a layer gets a copy of `below` taken before its own layer is added, so folders on
// one layer never see each other. For layers {{"a"},{"b","c"},{"d"}} this gives a→{}, b→{a},
// c→{a}, d→{a,b,c}. A folder listed twice ends up with the set from its later layer.
LayerRules rules_from_layers(const std::vector<std::vector<std::string>>& layers,
                             std::set<std::string> toolkit_folders) {
  LayerRules rules;
  rules.toolkit_folders = std::move(toolkit_folders);
  std::set<std::string> below;
  for (const auto& layer : layers) {
    for (const auto& folder : layer) rules.may_include[folder] = below;
    below.insert(layer.begin(), layer.end());
  }
  return rules;
}

// The top layer "" holds the program's top-level files; together with gui and keyboard_handler it
// forms the set of toolkit folders.
LayerRules project_rules() {
  auto rules = rules_from_layers(
      {
          {"base"},
          {"net"},
          {"models"},
          {"cache"},
          {"platforms"},
          {"platforms/mastodon", "platforms/bluesky"},
          {"app"},
          {"accounts"},
          {"sound"},
          {"compose"},
          {"actions"},
          {"tools"},
          {"options"},
          {"keyboard_handler"},
          {"gui"},
          {""},
      },
      {"keyboard_handler", "gui", ""});
  // The windows reach a network only through the account interface.
  for (const char* backend : {"platforms", "platforms/mastodon", "platforms/bluesky"}) {
    // The erasures run after the layers are built, so gui keeps every other lower folder, such as
    // accounts and app, but loses the three platform folders.
    rules.may_include["gui"].erase(backend);
  }
  return rules;
}

// The path is split at the last '/': "platforms/mastodon/x.h" gives "platforms/mastodon", and a
// path with no slash gives "".
std::string folder_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

TreeReport check_tree(const std::filesystem::path& root, const LayerRules& rules) {
  TreeReport report;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
  }
  // The files are collected first and then sorted, so violations come out in path order whatever
  // order the directory iteration yields.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    // generic_string uses '/' separators, which matches how folders are named in the rules.
    const std::string file = path.lexically_relative(root).generic_string();
    const std::string folder = folder_of(file);
    ++report.files;
    const auto place = rules.may_include.find(folder);
    if (place == rules.may_include.end()) {
      report.violations.push_back(
          {file, 0, "is in " + folder_name(folder) + ", a folder with no place in the layers"});
      continue;
    }
    const bool toolkit_allowed = rules.toolkit_folders.contains(folder);
    std::ifstream in(path);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      IncludeLine include;
      if (!parse_include(text, include)) continue;
      ++report.includes;
      // An angle-bracket include is checked only for being a toolkit header; any other library
      // header, such as <nlohmann/json.hpp>, passes.
      if (include.opening == '<') {
        if (is_toolkit_header(include.name) && !toolkit_allowed) {
          report.violations.push_back({file, number,
                                       "includes the toolkit's <" + include.name + ">, which only " +
                                           list_folders(rules.toolkit_folders) + " may include"});
        }
        continue;
      }
      // A toolkit header written in quotes is a violation even inside a toolkit folder.
      if (is_toolkit_header(include.name)) {
        report.violations.push_back(
            {file, number, "includes the toolkit's \"" + include.name + "\" in quotes"});
        continue;
      }
      // A bare quoted name such as "application.h" is taken to be in the file's own folder.
      // Otherwise the target is the folder part of the include path:
      // "platforms/mastodon/mastodon_models.h" gives "platforms/mastodon".
      const bool bare = include.name.find('/') == std::string::npos;
      const std::string target = bare ? folder : folder_of(include.name);
      if (target == folder || place->second.contains(target)) continue;
      // A target folder with no entry in the map, such as "extra", gets its own message, distinct
      // from a breach of the layering.
      if (!rules.may_include.contains(target)) {
        report.violations.push_back({file, number,
                                     "includes \"" + include.name + "\" from " + folder_name(target) +
                                         ", a folder with no place in the layers"});
        continue;
      }
      // Here the target has a place but is not below the file's folder. For example,
      // net/http_client.cpp including "models/status.h" is reported, and the message lists net's
      // allowed folders as "base".
      report.violations.push_back({file, number,
                                   "includes \"" + include.name + "\" from " + folder_name(target) +
                                       ", which " + folder_name(folder) +
                                       " may not include (it may include " + list_folders(place->second) +
                                       ")"});
    }
  }
  return report;
}

std::vector<Violation> check_compile_commands(const std::filesystem::path& commands,
                                              const std::filesystem::path& source_root,
                                              const LayerRules& rules) {
  std::ifstream in(commands);
  // An unreadable file yields a single violation, filed against the commands path itself.
  if (!in) return {{commands.string(), 0, "cannot be read"}};
  // Because exceptions are turned off, malformed JSON gives a discarded value instead of a throw;
  // that value fails is_array and produces one violation.
  const auto entries = nlohmann::json::parse(in, nullptr, false);
  if (!entries.is_array()) return {{commands.string(), 0, "is not a list of compile commands"}};
  // A command that contains any of these substrings counts as compiling with the toolkit's include
  // paths or definitions.
  static constexpr std::string_view kToolkitMarks[] = {"/wx-3", "/wx/include", "__WXGTK__", "WXUSINGDLL",
                                                       "/gtk-3.0"};
  // Both the root and each file path are normalised lexically so that lexically_relative can
  // compare them.
  const auto root = source_root.lexically_normal();
  std::vector<Violation> out;
  for (const auto& entry : entries) {
    if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) continue;
    const std::filesystem::path file =
        std::filesystem::path(entry["file"].get<std::string>()).lexically_normal();
    const auto relative = file.lexically_relative(root).generic_string();
    // An empty result (no common root) or a path starting with ".." lies outside the source tree
    // and is skipped, as a wx-using test file would be.
    if (relative.empty() || relative.starts_with("..")) continue;
    const auto folder = folder_of(relative);
    if (rules.toolkit_folders.contains(folder)) continue;
    std::string command;
    // The "command" string is used when present. Otherwise the string elements of "arguments" are
    // joined, each followed by a space. An entry with neither field is scanned as an empty command
    // and passes.
    if (entry.contains("command") && entry["command"].is_string()) {
      command = entry["command"].get<std::string>();
    } else if (entry.contains("arguments") && entry["arguments"].is_array()) {
      for (const auto& a : entry["arguments"]) {
        if (a.is_string()) command += a.get<std::string>() + " ";
      }
    }
    for (auto mark : kToolkitMarks) {
      if (command.find(mark) != std::string::npos) {
        out.push_back({relative, 0, "compiles with the toolkit's flags (" + std::string(mark) + ")"});
        // The loop breaks at the first match, so each entry gives at most one violation, naming
        // the first mark found in list order.
        break;
      }
    }
  }
  return out;
}

std::string to_string(const Violation& violation) {
  std::ostringstream out;
  out << violation.file;
  // A line number of 0 is left out, so a file-level violation reads "file: text" and an include
  // violation reads "file:12: text".
  if (violation.line > 0) out << ':' << violation.line;
  out << ": " << violation.text;
  return out.str();
}

}  // namespace quelto::layers

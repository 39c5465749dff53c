/*
 * Each preferences store is one shared ConfigState that the root Config and all its views point
 * to, guarded by the state's recursive mutex; a view reaches its map by walking path_ down from
 * the root data. The constructor reads the file once, moves secret keys into the credential store,
 * and sets aside a file that cannot be read (secrets blanked) before telling the registered
 * handler. Every write goes to a uniquely named temporary file that is flushed and then renamed
 * over the store's file, so a write that fails before the rename leaves the old file as it was.
 * Stores opened with save_on_exit are held weakly in a registry that save_all_at_exit empties.
 */
#include "base/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "base/credential_store.h"
#include "base/paths.h"

namespace quelto {
namespace fs = std::filesystem;

namespace {
// Loading and blank_secrets_in_text both go through this list, so a key added here leaves every
// file the next time that file is loaded.
constexpr std::array<const char*, 5> kSecretKeys = {"access_token", "client_secret", "bluesky_password",
                                                    "openai_api_key", "gemini_api_key"};
}  // namespace

bool is_secret_key(const std::string& key) {
  for (const char* secret : kSecretKeys)
    if (key == secret) return true;
  return false;
}

struct ConfigState {
  std::string name;
  bool autosave = false;
  bool save_on_exit = true;
  fs::path home;
  fs::path file;
  // Recursive because locked members call one another: view_or_create calls set and view, and
  // erase calls contains, which locks again through find.
  mutable std::recursive_mutex mutex;
  ojson data = ojson::object();
  // The file could not be read as JSON: it is kept aside before the first
  // save writes a new one.
  bool damaged = false;
  // Secrets found in the file whose move to the credential store failed.
  // They stay in the file as they were rather than be lost.
  ojson unmoved_secrets = ojson::object();
  // A closed store keeps its values in memory but writes neither its file
  // nor the credential store (its account is being removed).
  bool closed = false;
  // The file holds `data` as it stands (read from it or written to it), so
  // a change that changes nothing need not write it again.
  bool on_disk = false;
};

namespace {

std::mutex registry_mutex;
// Weak pointers, so that a store whose handles are all gone is neither kept alive nor saved at
// exit; expired entries are pruned each time a store registers.
std::vector<std::weak_ptr<ConfigState>>& exit_registry() {
  static std::vector<std::weak_ptr<ConfigState>> registry;
  return registry;
}

void write_file_locked(ConfigState& state) {
  if (state.closed) return;
  std::error_code ec;
  // Not caught: the caller learns that its setting could not be kept.
  fs::create_directories(state.file.parent_path());

  // Unmoved secrets are merged back into the written copy only, so they stay in the file but never
  // appear in data().
  ojson out = state.data;
  for (auto& [key, value] : state.unmoved_secrets.items()) out[key] = value;
  const std::string text = config_file_text(out);

  static std::atomic<unsigned> counter{0};
  fs::path tmp = state.file;
  // The pid and the counter give a distinct temporary name to each write, across threads and
  // across processes writing the same file.
  tmp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  try {
    // Owner-only mode, because the text can carry unmoved secrets.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), tmp.string());
    std::size_t written = 0;
    // write may take only part of the text, so it is called again from where it stopped.
    while (written < text.size()) {
      ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0) {
        int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "write");
      }
      written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that the name never points at a file whose content has not yet
    // reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0)
      throw std::system_error(errno, std::generic_category(), "flush");
    // The unreadable file left in place at load time is moved aside here, just before the new text
    // replaces it. The flag is cleared whatever that rename did.
    if (state.damaged) {
      fs::path aside = state.file;
      aside += ".damaged";
      fs::rename(state.file, aside, ec);
      state.damaged = false;
    }
    fs::rename(tmp, state.file);
    state.on_disk = true;
  } catch (const std::exception& e) {
    fs::remove(tmp, ec);
    std::cout << "Error saving config: " << e.what() << std::endl;
  }
}

// An autosaving store's write after a change; `changed`: the data now
// differs from what was last read or written. Every write is flushed to
// the disk, which costs far more than the change, so a value set to what
// it already was writes nothing.
void save_change_locked(ConfigState& state, bool changed) {
  if (!state.autosave) return;
  // For example, setting "x" to 5 when it already holds 5 and the file matches writes nothing. A
  // store loaded from a damaged file still writes on its first save, even when nothing changed.
  if (!changed && state.on_disk && !state.damaged) return;
  write_file_locked(state);
}

std::mutex damaged_handler_mutex;
std::function<void(const DamagedConfigFile&)>& damaged_handler() {
  static std::function<void(const DamagedConfigFile&)> handler;
  return handler;
}

// A free name beside the file for its damaged copy.
fs::path damaged_copy_name(const fs::path& file) {
  std::error_code ec;
  fs::path kept = file;
  kept += ".damaged";
  // Tries ".damaged", then ".damaged.1", and so on; if every name up to ".damaged.998" exists,
  // ".damaged.999" is returned.
  for (int n = 1; fs::exists(kept, ec) && n < 1000; ++n) {
    kept = file;
    kept += ".damaged." + std::to_string(n);
  }
  return kept;
}

// Keeps the damaged file aside, without its secrets, so that nothing of it
// is lost and no later open finds it again. Left in place when that cannot
// be done: the first save then moves it aside as it is.
void keep_damaged_file_locked(ConfigState& state, const std::optional<std::string>& text,
                              DamagedConfigFile& report) {
  std::error_code ec;
  const fs::path kept = damaged_copy_name(state.file);
  // The text was read but could not be parsed, so a blanked copy is written and the original
  // removed. O_EXCL keeps an existing copy from being overwritten.
  if (text) {
    const std::string blanked =
        blank_secrets_in_text(*text, [&](const std::string& key, const std::string& value) {
          // A secret already in the credential store stays as it is there.
          auto held = secret_lookup(state.name, key);
          if (held && !held->empty()) return true;
          // A false answer leaves that secret's value in the kept copy.
          if (!secret_save(state.name, key, value)) return false;
          report.moved_secrets.push_back(key);
          return true;
        });
    int fd = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    std::size_t done = 0;
    while (written && done < blanked.size()) {
      ssize_t n = ::write(fd, blanked.data() + done, blanked.size() - done);
      if (n < 0)
        written = false;
      else
        done += static_cast<std::size_t>(n);
    }
    if (fd >= 0 && (::fsync(fd) != 0 || ::close(fd) != 0)) written = false;
    if (written && fs::remove(state.file, ec)) {
      report.kept_as = kept;
      return;
    }
    // Writing the copy or removing the original failed: the copy goes and the original stays where
    // it was.
    fs::remove(kept, ec);
  } else {
    // The file could not even be opened, so it is renamed as it is.
    fs::rename(state.file, kept, ec);
    if (!ec) {
      report.kept_as = kept;
      return;
    }
  }
  // The first write_file_locked moves it aside.
  state.damaged = true;
}

std::optional<DamagedConfigFile> load_locked(ConfigState& state) {
  std::error_code ec;
  // A missing file is not damage: the store starts empty with on_disk false, so its first
  // autosaving change writes it.
  if (!fs::exists(state.file, ec)) return std::nullopt;
  std::optional<std::string> text;
  try {
    std::ifstream in(state.file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + state.file.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The text is kept before parsing so that a parse failure can still blank secrets in the kept
    // copy.
    text = buffer.str();
    // A blank file counts as damaged, not as an empty store.
    if (text->find_first_not_of(" \t\r\n") == std::string::npos)
      throw std::runtime_error("the file is empty");
    ojson parsed = ojson::parse(*text);
    if (!parsed.is_object()) throw std::runtime_error("the file does not hold a JSON object");
    state.data = std::move(parsed);
    state.on_disk = true;
  } catch (const std::exception& e) {
    std::cout << "Error loading config: " << e.what() << std::endl;
    state.data = ojson::object();
    DamagedConfigFile report;
    report.store = state.name;
    report.file = state.file;
    report.reason = e.what();
    keep_damaged_file_locked(state, text, report);
    return report;
  }

  bool found = false;
  for (const char* key : kSecretKeys) {
    auto it = state.data.find(key);
    if (it == state.data.end()) continue;
    // Every secret key is taken out of data, even when its value is empty or null.
    found = true;
    ojson value = *it;
    state.data.erase(key);
    // A non-string secret is stored as its JSON text, for example 42 as "42".
    std::string secret = value.is_string() ? value.get<std::string>() : value.dump();
    if (secret.empty() || value.is_null()) continue;
    // The key leaves the file only once the credential store has it.
    if (!secret_save(state.name, key, secret)) state.unmoved_secrets[key] = value;
  }
  // The file is rewritten once so the moved secrets leave it. Unmoved ones go back in at the end
  // of the object.
  if (found) write_file_locked(state);
  return std::nullopt;
}

}  // namespace

void set_damaged_config_handler(std::function<void(const DamagedConfigFile&)> handler) {
  std::lock_guard lock(damaged_handler_mutex);
  damaged_handler() = std::move(handler);
}

std::string blank_secrets_in_text(const std::string& text,
                                  const std::function<bool(const std::string&, const std::string&)>& found) {
  std::string out = text;
  auto skip_space = [&](std::size_t at) {
    while (at < out.size() && (out[at] == ' ' || out[at] == '\t' || out[at] == '\r' || out[at] == '\n')) ++at;
    return at;
  };
  for (const char* key : kSecretKeys) {
    const std::string quoted = std::string("\"") + key + "\"";
    std::size_t from = 0;
    // Every occurrence of the quoted key is checked; one not followed by a colon (for instance,
    // used as a value) is skipped.
    while ((from = out.find(quoted, from)) != std::string::npos) {
      std::size_t at = skip_space(from + quoted.size());
      from += quoted.size();
      if (at >= out.size() || out[at] != ':') continue;
      at = skip_space(at + 1);
      if (at >= out.size()) break;
      if (out[at] != '"') continue;
      std::size_t end = at + 1;
      while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
      if (end >= out.size()) {
        // Cut off by the end of the file: what is left of it goes too.
        out.erase(at + 1);
        break;
      }
      std::string value;
      try {
        // Parsing the quoted literal undoes escapes; a literal that cannot be parsed gives an
        // empty value, which is blanked without asking `found`.
        value = ojson::parse(out.substr(at, end - at + 1)).get<std::string>();
      } catch (const std::exception&) {
        value.clear();
      }
      if (!value.empty() && !found(key, value)) {
        from = end + 1;
        continue;
      }
      // The quotes stay and only the content goes: "access_token": "abc" becomes "access_token":
      // "". `from` then points past the closing quote.
      out.erase(at + 1, end - at - 1);
      from = at + 2;
    }
  }
  return out;
}

std::string config_file_text(const ojson& data) {
  // One-space indent, non-ASCII escaped, and invalid UTF-8 replaced rather than thrown on.
  return data.dump(1, ' ', true, ojson::error_handler_t::replace);
}

fs::path Config::file_for(const std::string& name, const fs::path& home) {
  if (is_portable_mode()) {
    // In portable mode "Quelto" maps to home/config.json and "Quelto/account2" to
    // home/account2/config.json; otherwise the path is home/Quelto/account2/config.json.
    if (name == "Quelto") return home / "config.json";
    if (name.rfind("Quelto/", 0) == 0) return home / name.substr(7) / "config.json";
  }
  return home / name / "config.json";
}

Config::Config(const std::string& name, bool autosave, bool save_on_exit)
    : state_(std::make_shared<ConfigState>()) {
  state_->name = name;
  state_->autosave = autosave;
  state_->save_on_exit = save_on_exit;
  state_->home = get_config_home();
  state_->file = file_for(name, state_->home);
  std::optional<DamagedConfigFile> damaged;
  {
    std::lock_guard lock(state_->mutex);
    damaged = load_locked(*state_);
  }
  if (save_on_exit) {
    std::lock_guard lock(registry_mutex);
    auto& registry = exit_registry();
    std::erase_if(registry, [](const auto& weak) { return weak.expired(); });
    registry.push_back(state_);
  }
  if (damaged) {
    std::function<void(const DamagedConfigFile&)> tell;
    {
      std::lock_guard lock(damaged_handler_mutex);
      tell = damaged_handler();
    }
    // Called with no store lock held, after the store is registered and usable.
    if (tell) tell(*damaged);
  }
}

Config::Config(std::shared_ptr<ConfigState> state, std::vector<std::string> path)
    : state_(std::move(state)), path_(std::move(path)) {}

ojson* Config::node_locked() const {
  ojson* node = &state_->data;
  for (const auto& key : path_) {
    // Null when a step is missing or not a map, for example after a parent set the view's key to a
    // number.
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node->is_object() ? node : nullptr;
}

ojson& Config::node_or_throw_locked() const {
  ojson* node = node_locked();
  // The error names the view's own key, or the store for the root.
  if (!node) throw ConfigKeyError(path_.empty() ? state_->name : path_.back());
  return *node;
}

void Config::save_if_autosave_locked() {
  if (state_->autosave) write_file_locked(*state_);
}

bool Config::contains(const std::string& key) const {
  return find(key).has_value();
}

std::optional<ojson> Config::find(const std::string& key) const {
  if (is_root() && is_secret_key(key)) {
    std::string name;
    {
      std::lock_guard lock(state_->mutex);
      // A closed store's name may belong to another account by now.
      if (state_->closed) return std::nullopt;
      name = state_->name;
    }
    // Read outside the store lock. Unmoved secrets held only in the file are not returned here.
    auto secret = secret_lookup(name, key);
    if (!secret || secret->empty()) return std::nullopt;
    return ojson(*secret);
  }
  std::lock_guard lock(state_->mutex);
  ojson* node = node_locked();
  if (!node) return std::nullopt;
  auto it = node->find(key);
  if (it == node->end()) return std::nullopt;
  return *it;
}

ojson Config::at(const std::string& key) const {
  auto value = find(key);
  if (!value) throw ConfigKeyError(key);
  return *value;
}

void Config::set(const std::string& key, ojson value) {
  std::lock_guard lock(state_->mutex);
  if (is_root() && is_secret_key(key)) {
    // An empty or null secret removes the credential entry.
    std::string secret = value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
    // The file changes only when it held the secret itself.
    const bool in_file = state_->unmoved_secrets.erase(key) > 0;
    if (state_->closed) return;
    if (secret.empty())
      secret_remove(state_->name, key);
    else
      secret_save(state_->name, key, secret);
    save_change_locked(*state_, in_file);
    return;
  }
  ojson& node = node_or_throw_locked();
  auto it = node.find(key);
  // Only a real change, or a new key, forces a write.
  const bool changed = it == node.end() || *it != value;
  node[key] = std::move(value);
  save_change_locked(*state_, changed);
}

void Config::erase(const std::string& key) {
  std::lock_guard lock(state_->mutex);
  if (is_root() && is_secret_key(key)) {
    // contains reaches find, which locks the recursive mutex again. A secret missing from the
    // credential store is an error.
    if (!contains(key)) throw ConfigKeyError(key);
    state_->unmoved_secrets.erase(key);
    if (!state_->closed) secret_remove(state_->name, key);
    save_if_autosave_locked();
    return;
  }
  ojson& node = node_or_throw_locked();
  if (node.find(key) == node.end()) throw ConfigKeyError(key);
  node.erase(key);
  // An erase always changes the data, so an autosaving store always writes.
  save_if_autosave_locked();
}

Config Config::view(const std::string& key) const {
  std::lock_guard lock(state_->mutex);
  ojson& node = node_or_throw_locked();
  auto it = node.find(key);
  if (it == node.end() || !it->is_object()) throw ConfigKeyError(key);
  auto path = path_;
  path.push_back(key);
  return Config(state_, std::move(path));
}

Config Config::view_or_create(const std::string& key) {
  std::lock_guard lock(state_->mutex);
  ojson& node = node_or_throw_locked();
  auto it = node.find(key);
  // Replaces a non-map value with {} (saving when autosave), then returns the view through the
  // same locked path.
  if (it == node.end() || !it->is_object()) set(key, ojson::object());
  return view(key);
}

void Config::edit(const std::string& key, const std::function<void(ojson&)>& change) {
  std::lock_guard lock(state_->mutex);
  // operator[] inserts null for a missing key. on_disk is not cleared, so only save() or the exit
  // save writes this change.
  change(node_or_throw_locked()[key]);
}

void Config::assign_defaults(const std::vector<std::pair<std::string, ojson>>& defaults) {
  std::lock_guard lock(state_->mutex);
  ojson& node = node_or_throw_locked();
  bool added = false;
  for (const auto& [key, value] : defaults) {
    // Secrets have no default and are left to the credential store.
    if (is_root() && is_secret_key(key)) continue;  // secrets have no file default
    if (node.find(key) == node.end()) {
      node[key] = value;
      added = true;
    }
  }
  save_change_locked(*state_, added);
}

std::vector<std::string> Config::keys() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  if (ojson* node = node_locked())
    for (auto& item : node->items()) out.push_back(item.key());
  return out;
}

std::size_t Config::size() const {
  std::lock_guard lock(state_->mutex);
  ojson* node = node_locked();
  return node ? node->size() : 0;
}

ojson Config::data() const {
  std::lock_guard lock(state_->mutex);
  ojson* node = node_locked();
  return node ? *node : ojson::object();
}

std::string Config::dump() const {
  return config_file_text(data());
}

void Config::save() {
  std::lock_guard lock(state_->mutex);
  // Writes unconditionally, even when on_disk says the file is current.
  write_file_locked(*state_);
}

void Config::report_unusable(const std::string& key, const ojson& value) const {
  std::cout << "Preference " << key << " of " << name() << " is not usable ("
            << value.dump(-1, ' ', false, ojson::error_handler_t::replace) << "): its default is used"
            << std::endl;
}

std::string Config::name() const {
  std::lock_guard lock(state_->mutex);
  return state_->name;
}

void Config::close() {
  std::lock_guard lock(state_->mutex);
  // write_file_locked returns early and find answers nothing for secrets until reopen.
  state_->closed = true;
}

void Config::reopen() {
  std::lock_guard lock(state_->mutex);
  state_->closed = false;
}

bool Config::is_closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

void Config::rename(const std::string& name, const std::function<void()>& move) {
  std::lock_guard lock(state_->mutex);
  // If `move` throws, the lock is released and the name and file stay as they were.
  if (move) move();
  state_->name = name;
  state_->file = file_for(name, state_->home);
}
fs::path Config::config_file() const {
  std::lock_guard lock(state_->mutex);
  return state_->file;
}
fs::path Config::user_config_home() const {
  // Read without the lock, since only the constructor assigns it.
  return state_->home;
}

void Config::save_all_at_exit() {
  std::vector<std::shared_ptr<ConfigState>> open;
  {
    std::lock_guard lock(registry_mutex);
    for (auto& weak : exit_registry())
      if (auto state = weak.lock()) open.push_back(state);
    // The registry is emptied, so a second call writes nothing. Writes run after its mutex is
    // released, each under its own store's lock.
    exit_registry().clear();
  }
  for (auto& state : open) {
    std::lock_guard lock(state->mutex);
    write_file_locked(*state);
  }
}

}  // namespace quelto

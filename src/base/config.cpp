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
  mutable std::recursive_mutex mutex;
  ojson data = ojson::object();
  // The file could not be read as JSON: it is kept aside before the first
  // save writes a new one.
  bool damaged = false;
  // Secrets found in the file whose move to the credential store failed.
  // They stay in the file as they were rather than be lost.
  ojson unmoved_secrets = ojson::object();
};

namespace {

std::mutex registry_mutex;
std::vector<std::weak_ptr<ConfigState>>& exit_registry() {
  static std::vector<std::weak_ptr<ConfigState>> registry;
  return registry;
}

void write_file_locked(ConfigState& state) {
  std::error_code ec;
  // Not caught: the caller learns that its setting could not be kept.
  fs::create_directories(state.file.parent_path());

  ojson out = state.data;
  for (auto& [key, value] : state.unmoved_secrets.items()) out[key] = value;
  const std::string text = config_file_text(out);

  static std::atomic<unsigned> counter{0};
  fs::path tmp = state.file;
  tmp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  try {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), tmp.string());
    std::size_t written = 0;
    while (written < text.size()) {
      ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0) {
        int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "write");
      }
      written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
      throw std::system_error(errno, std::generic_category(), "flush");
    if (state.damaged) {
      fs::path aside = state.file;
      aside += ".damaged";
      fs::rename(state.file, aside, ec);
      state.damaged = false;
    }
    fs::rename(tmp, state.file);
  } catch (const std::exception& e) {
    fs::remove(tmp, ec);
    std::cout << "Error saving config: " << e.what() << std::endl;
  }
}

void load_locked(ConfigState& state) {
  std::error_code ec;
  if (!fs::exists(state.file, ec)) return;
  try {
    std::ifstream in(state.file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + state.file.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    ojson parsed = ojson::parse(buffer.str());
    if (!parsed.is_object()) throw std::runtime_error("the file does not hold a JSON object");
    state.data = std::move(parsed);
  } catch (const std::exception& e) {
    std::cout << "Error loading config: " << e.what() << std::endl;
    state.data = ojson::object();
    state.damaged = true;
    return;
  }

  bool found = false;
  for (const char* key : kSecretKeys) {
    auto it = state.data.find(key);
    if (it == state.data.end()) continue;
    found = true;
    ojson value = *it;
    state.data.erase(key);
    std::string secret = value.is_string() ? value.get<std::string>() : value.dump();
    if (secret.empty() || value.is_null()) continue;
    // The key leaves the file only once the credential store has it.
    if (!secret_save(state.name, key, secret)) state.unmoved_secrets[key] = value;
  }
  if (found) write_file_locked(state);
}

}  // namespace

std::string config_file_text(const ojson& data) {
  return data.dump(1, ' ', true, ojson::error_handler_t::replace);
}

fs::path Config::file_for(const std::string& name, const fs::path& home) {
  if (is_portable_mode()) {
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
  {
    std::lock_guard lock(state_->mutex);
    load_locked(*state_);
  }
  if (save_on_exit) {
    std::lock_guard lock(registry_mutex);
    auto& registry = exit_registry();
    std::erase_if(registry, [](const auto& weak) { return weak.expired(); });
    registry.push_back(state_);
  }
}

Config::Config(std::shared_ptr<ConfigState> state, std::vector<std::string> path)
    : state_(std::move(state)), path_(std::move(path)) {}

ojson* Config::node_locked() const {
  ojson* node = &state_->data;
  for (const auto& key : path_) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node->is_object() ? node : nullptr;
}

ojson& Config::node_or_throw_locked() const {
  ojson* node = node_locked();
  if (!node) throw ConfigKeyError(path_.empty() ? state_->name : path_.back());
  return *node;
}

void Config::save_if_autosave_locked() {
  if (state_->autosave) write_file_locked(*state_);
}

bool Config::contains(const std::string& key) const { return find(key).has_value(); }

std::optional<ojson> Config::find(const std::string& key) const {
  if (is_root() && is_secret_key(key)) {
    auto secret = secret_lookup(state_->name, key);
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
    std::string secret = value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
    state_->unmoved_secrets.erase(key);
    if (secret.empty())
      secret_remove(state_->name, key);
    else
      secret_save(state_->name, key, secret);
    save_if_autosave_locked();
    return;
  }
  node_or_throw_locked()[key] = std::move(value);
  save_if_autosave_locked();
}

void Config::erase(const std::string& key) {
  std::lock_guard lock(state_->mutex);
  if (is_root() && is_secret_key(key)) {
    if (!contains(key)) throw ConfigKeyError(key);
    state_->unmoved_secrets.erase(key);
    secret_remove(state_->name, key);
    save_if_autosave_locked();
    return;
  }
  ojson& node = node_or_throw_locked();
  if (node.find(key) == node.end()) throw ConfigKeyError(key);
  node.erase(key);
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
  if (it == node.end() || !it->is_object()) set(key, ojson::object());
  return view(key);
}

void Config::edit(const std::string& key, const std::function<void(ojson&)>& change) {
  std::lock_guard lock(state_->mutex);
  change(node_or_throw_locked()[key]);
}

void Config::assign_defaults(const std::vector<std::pair<std::string, ojson>>& defaults) {
  std::lock_guard lock(state_->mutex);
  ojson& node = node_or_throw_locked();
  for (const auto& [key, value] : defaults) {
    if (is_root() && is_secret_key(key)) continue;  // secrets have no file default
    if (node.find(key) == node.end()) node[key] = value;
  }
  save_if_autosave_locked();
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

std::string Config::dump() const { return config_file_text(data()); }

void Config::save() {
  std::lock_guard lock(state_->mutex);
  write_file_locked(*state_);
}

void Config::report_unusable(const std::string& key, const ojson& value) const {
  std::cout << "Preference " << key << " of " << name() << " is not usable (" << value.dump(-1, ' ', false, ojson::error_handler_t::replace)
            << "): its default is used" << std::endl;
}

const std::string& Config::name() const { return state_->name; }
fs::path Config::config_file() const { return state_->file; }
fs::path Config::user_config_home() const { return state_->home; }

void Config::save_all_at_exit() {
  std::vector<std::shared_ptr<ConfigState>> open;
  {
    std::lock_guard lock(registry_mutex);
    for (auto& weak : exit_registry())
      if (auto state = weak.lock()) open.push_back(state);
    exit_registry().clear();
  }
  for (auto& state : open) {
    std::lock_guard lock(state->mutex);
    write_file_locked(*state);
  }
}

}  // namespace quelto

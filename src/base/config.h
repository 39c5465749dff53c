#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quelto {

using ojson = nlohmann::ordered_json;

// Reading, or deleting, a key that a store does not hold.
class ConfigKeyError : public std::out_of_range {
 public:
  explicit ConfigKeyError(const std::string& key) : std::out_of_range("No such setting: " + key) {}
};

// Keys whose values live in the credential store and never in a file.
bool is_secret_key(const std::string& key);

struct ConfigState;

// A store's file that could not be read, found as the store was opened.
// The file is kept aside (its secrets moved into the credential store and
// blanked in the kept copy) and the store starts empty.
struct DamagedConfigFile {
  std::string store;                       // "Quelto", "Quelto/account2", ...
  std::filesystem::path file;              // where it was
  std::filesystem::path kept_as;           // where it is kept; empty: left in place
  std::string reason;                      // why it could not be read
  std::vector<std::string> moved_secrets;  // keys now in the credential store
};

// Told once for each damaged file, on the thread that opened its store,
// after the store is ready. Nothing set: standard output only.
void set_damaged_config_handler(std::function<void(const DamagedConfigFile&)> handler);

// The text of a damaged file with the value of every secret key that can
// still be found in it blanked; each secret found whole is handed to
// `found` (key, value) first, and kept blanked only when it answers true.
// A secret cut off by the end of the file is cut from the text.
std::string blank_secrets_in_text(const std::string& text,
                                  const std::function<bool(const std::string&, const std::string&)>& found);

// A preferences store: a JSON file read into an ordered map.
//
// A `Config` is a handle. A root store reads its file when it is made; a map
// held under a key is reached with `view(key)`, a handle on the same store,
// so assigning or deleting inside it saves the whole file at once (when the
// store autosaves). A list is a plain value: `edit` changes it in place
// without saving, and the change reaches the file at the next save.
class Config {
 public:
  // Opens the root store `name` ("Quelto", "Quelto/account0", ...).
  explicit Config(const std::string& name, bool autosave = false, bool save_on_exit = true);

  bool contains(const std::string& key) const;
  // The value; ConfigKeyError when the key is missing.
  ojson at(const std::string& key) const;
  // The value, or nothing when missing.
  std::optional<ojson> find(const std::string& key) const;
  // The value as T, or `fallback` when missing or of another type (a hand-
  // edited file never crashes the program).
  template <class T>
  T get(const std::string& key, T fallback) const {
    auto value = find(key);
    if (!value) return fallback;
    try {
      return value->template get<T>();
    } catch (const nlohmann::json::exception&) {
      return fallback;
    }
  }
  std::string get(const std::string& key, const char* fallback) const {
    return get<std::string>(key, std::string(fallback));
  }

  void set(const std::string& key, ojson value);
  // ConfigKeyError when the key is missing.
  void erase(const std::string& key);

  // A live view of the map under `key`; ConfigKeyError when there is none.
  Config view(const std::string& key) const;
  // A view of the map under `key`, made (empty) when missing or not a map.
  Config view_or_create(const std::string& key);
  // Changes the value under `key` in place (typically a held list) without
  // saving. A missing key starts as null.
  void edit(const std::string& key, const std::function<void(ojson&)>& change);

  // Assigns every (key, default) pair not yet present, in order, and saves
  // once; present keys keep their value and place.
  void assign_defaults(const std::vector<std::pair<std::string, ojson>>& defaults);

  class Entry {
   public:
    Entry(Config& config, std::string key) : config_(config), key_(std::move(key)) {}
    Entry& operator=(ojson value) {
      config_.set(key_, std::move(value));
      return *this;
    }
    operator ojson() const { return config_.at(key_); }
    template <class T>
    T as(T fallback) const {
      return config_.get<T>(key_, std::move(fallback));
    }

   private:
    Config& config_;
    std::string key_;
  };
  Entry operator[](const std::string& key) { return Entry(*this, key); }

  std::vector<std::string> keys() const;
  std::size_t size() const;
  // The data as JSON text (the file form).
  std::string dump() const;
  // The whole data map (secrets not included).
  ojson data() const;

  // Writes the root store's file (a view saves its root). Missing folders
  // are made; a failure to make them reaches the caller. A failure while
  // writing is reported on standard output and the next save tries again.
  void save();

  const std::string& name() const;
  std::filesystem::path config_file() const;
  std::filesystem::path user_config_home() const;
  bool is_root() const { return path_.empty(); }

  // Saves every root store opened with save-at-exit that is still open.
  // The program calls it once after the event loop ends.
  static void save_all_at_exit();

  // The file name of a store, from its name and the portable mode.
  static std::filesystem::path file_for(const std::string& name,
                                        const std::filesystem::path& config_home);

 private:
  Config(std::shared_ptr<ConfigState> state, std::vector<std::string> path);
  ojson* node_locked() const;
  ojson& node_or_throw_locked() const;
  void save_if_autosave_locked();

  std::shared_ptr<ConfigState> state_;
  std::vector<std::string> path_;
};

// The JSON text a store writes: one space of indent, non-ASCII as \u escapes.
std::string config_file_text(const ojson& data);

}  // namespace quelto

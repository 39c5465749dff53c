#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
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
  // The value as T, or `fallback` when missing, of another type or, for a
  // number, out of T's range (a hand-edited file never crashes the program);
  // a present value that is not used is reported on standard output.
  template <class T>
  T get(const std::string& key, T fallback) const {
    auto value = find(key);
    if (!value) return fallback;
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
      if (auto number = number_in_range<T>(*value)) return *number;
    } else {
      try {
        return value->template get<T>();
      } catch (const nlohmann::json::exception&) {
      }
    }
    report_unusable(key, *value);
    return fallback;
  }

  // A JSON number as T when T holds it (a fraction is cut off for a whole
  // type); nothing for any other value, NaN or infinity included.
  template <class T>
  static std::optional<T> number_in_range(const ojson& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
      auto whole = value.get<std::int64_t>();
      if constexpr (std::is_integral_v<T>) {
        if (!std::in_range<T>(whole)) return std::nullopt;
      }
      return static_cast<T>(whole);
    }
    if (value.is_number_unsigned()) {
      auto whole = value.get<std::uint64_t>();
      if constexpr (std::is_integral_v<T>) {
        if (!std::in_range<T>(whole)) return std::nullopt;
      }
      return static_cast<T>(whole);
    }
    if (!value.is_number_float()) return std::nullopt;
    double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    if constexpr (std::is_integral_v<T>) {
      // The bounds are powers of two, exact as doubles: [low, high).
      const double high = std::ldexp(1.0, std::numeric_limits<T>::digits);
      const double low = std::is_signed_v<T> ? -high : 0.0;
      if (number < low || number >= high) return std::nullopt;
    } else {
      if (number < double(std::numeric_limits<T>::lowest()) || number > double(std::numeric_limits<T>::max()))
        return std::nullopt;
    }
    return static_cast<T>(number);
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

  std::string name() const;

  // Closing makes the store inert: it keeps its values in memory but from
  // then on writes nothing, neither its file (saves at exit included) nor
  // the credential store. `reopen` undoes it.
  void close();
  void reopen();
  bool is_closed() const;
  // Gives the root store another name (and with it its file and its
  // credential entries' name). `move`, which moves the folder and the
  // entries, runs first with the store locked, so no save lands between
  // the move and the new name; when it throws, nothing changes.
  void rename(const std::string& name, const std::function<void()>& move);
  std::filesystem::path config_file() const;
  std::filesystem::path user_config_home() const;
  bool is_root() const { return path_.empty(); }

  // Saves every root store opened with save-at-exit that is still open.
  // The program calls it once after the event loop ends.
  static void save_all_at_exit();

  // The file name of a store, from its name and the portable mode.
  static std::filesystem::path file_for(const std::string& name, const std::filesystem::path& config_home);

 private:
  Config(std::shared_ptr<ConfigState> state, std::vector<std::string> path);
  ojson* node_locked() const;
  ojson& node_or_throw_locked() const;
  void save_if_autosave_locked();
  void report_unusable(const std::string& key, const ojson& value) const;

  std::shared_ptr<ConfigState> state_;
  std::vector<std::string> path_;
};

// The JSON text a store writes: one space of indent, non-ASCII as \u escapes.
std::string config_file_text(const ojson& data);

}  // namespace quelto

#include "app/application.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/account.h"
#include "app/error_report.h"
#include "app/global_prefs.h"
#include "app/instance_url.h"
#include "app/open_url.h"
#include "app/ui_port.h"
#include "app/update.h"
#include "base/config.h"
#include "base/credential_store.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/speech.h"
#include "net/errors.h"
#include "net/rate_limit.h"

namespace quelto {
namespace fs = std::filesystem;

namespace {

std::atomic<Application*> test_app{nullptr};

std::string text_of(const Config& store, const std::string& key) {
  auto value = store.find(key);
  if (!value || !value->is_string()) return {};
  return value->get<std::string>();
}

// An account's store opened only to be read: no autosave, no save at exit.
std::optional<Config> open_read_only(int number) {
  try {
    return Config(Application::account_store_name(number), false, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Writes `text` to `path` through a temporary file renamed over it.
void write_whole_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  fs::path tmp = path;
  tmp += ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + tmp.string());
    out << text;
    out.flush();
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

Application::Application(ApplicationHooks hooks) : hooks_(std::move(hooks)) {}

Application::~Application() {
  update_thread_.stop();
  // A worker still signing in adds its account to the list below.
  wait_for_opening_accounts();
  // The accounts' threads read the preferences and the timeline flags: they
  // go first, while everything they use is still here.
  std::vector<std::shared_ptr<Account>> closing;
  {
    std::lock_guard lock(accounts_mutex);
    closing.swap(accounts);
    current_account.reset();
  }
  closing.clear();
}

Application& Application::get_instance() {
  if (Application* app = test_app.load()) return *app;
  static Application instance;
  return instance;
}

Application& get_app() {
  return Application::get_instance();
}

void detail::set_app_for_tests(Application* app) {
  test_app.store(app);
}

void Application::set_hooks(ApplicationHooks hooks) {
  hooks_ = std::move(hooks);
}

std::string Application::account_store_name(int number) {
  return "Quelto/account" + std::to_string(number);
}

std::string Application::account_folder(int number) const {
  return (fs::path(confpath) / ("account" + std::to_string(number))).string();
}

int Application::account_count() const {
  if (!prefs) return 0;
  return prefs->get<int>("accounts", 1);
}

std::shared_ptr<AccountFactory> Application::factory() const {
  if (!hooks_.accounts) throw std::logic_error("No account factory is installed");
  return hooks_.accounts;
}

// --- load ------------------------------------------------------------------------

namespace {

// "account3" as 3; nothing for any other name.
std::optional<int> account_number_of(const std::string& folder) {
  constexpr std::string_view kPrefix = "account";
  if (folder.size() <= kPrefix.size() || folder.size() > kPrefix.size() + 9 || !folder.starts_with(kPrefix))
    return std::nullopt;
  int number = 0;
  for (char c : folder.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// What the user is told of a settings file that could not be read.
std::string damaged_file_message(const DamagedConfigFile& damaged) {
  std::string message;
  constexpr std::string_view kAccountStore = "Quelto/account";
  const bool account = std::string_view(damaged.store).starts_with(kAccountStore);
  const auto number = account ? account_number_of(damaged.store.substr(7)) : std::nullopt;
  message = account && number ? "The settings file of account " + std::to_string(*number + 1) + ", "
                              : std::string("The settings file ");
  message += damaged.file.string() + (account && number ? "," : "");
  if (damaged.kept_as.empty())
    message += " was damaged and could not be kept aside (" + damaged.reason + ").";
  else
    message += " was damaged and has been kept as " + damaged.kept_as.string() + ".";
  message += account ? " The account's folder is kept; the account has to be set up again."
                     : " Every setting starts again from its default.";
  if (!damaged.moved_secrets.empty())
    message +=
        " The passwords and tokens it held were moved to the system's keyring and removed from the kept "
        "copy.";
  return message;
}

void tell_damaged_file(const DamagedConfigFile& damaged) {
  QLOG_WARNING(get_logger(), "{} could not be read ({}); kept as {}", damaged.file.string(), damaged.reason,
               damaged.kept_as.empty() ? std::string("nothing") : damaged.kept_as.string());
  std::string message = damaged_file_message(damaged);
  // On a worker the box waits for the GUI thread, which may be waiting for
  // the worker: it is posted, never waited for.
  if (ui().is_gui_thread())
    ui().alert(message, kDamagedFileCaption);
  else
    ui().call_after([message] { ui().alert(message, kDamagedFileCaption); });
}

}  // namespace

void Application::settle_account_count() {
  const int stored = account_count();
  if (stored <= 1) return;
  int highest = -1;
  std::error_code ec;
  for (fs::directory_iterator it(confpath, ec), end; !ec && it != end; it.increment(ec)) {
    auto number = account_number_of(it->path().filename().string());
    std::error_code kind;
    if (number && *number < stored && it->is_directory(kind)) highest = std::max(highest, *number);
  }
  const int count = std::max(1, highest + 1);
  if (count >= stored) return;
  QLOG_WARNING(get_logger(),
               "The preference accounts said {} but the last account folder is number {}; it is now {}",
               stored, highest, count);
  prefs->set("accounts", count);
}

void Application::load() {
  if (initialized) return;

  set_damaged_config_handler(tell_damaged_file);
  // A server's pause is waited out on workers; the GUI thread never stops
  // for it (its requests are refused at once instead).
  RequestPacing::instance().set_may_wait([] { return !ui().is_gui_thread(); });
  prefs = std::make_unique<Config>("Quelto", true);
  confpath = is_portable_mode() ? prefs->user_config_home().string()
                                : (prefs->user_config_home() / "Quelto").string();

  // The flags file of the first format is not read any more.
  auto version = prefs->find("timelinecache_version");
  if (!version) {
    prefs->set("timelinecache_version", 1);
    version = ojson(1);
  }
  if (version->is_number_integer() && version->get<long long>() == 1) {
    std::error_code ec;
    fs::remove(timeline_settings_file(), ec);
    prefs->set("timelinecache_version", 2);
  }

  apply_global_defaults(*prefs);

  if (hooks_.open_audio) {
    try {
      hooks_.open_audio(prefs->get<int>("audio_output_device", 1));
    } catch (const std::exception& e) {
      std::cerr << "Warning: Audio initialization failed: " << e.what() << std::endl;
    }
  }

  if (prefs->get<bool>("invisible", false) && hooks_.register_invisible_keys)
    hooks_.register_invisible_keys();

  users.clear();
  load_timeline_settings();
  settle_account_count();
  handle_unfinished_accounts();

  if (account_count() <= 0) prefs->set("accounts", 1);

  open_accounts_at_start();

  initialized = true;

  if (prefs->get<bool>("check_for_updates", true)) start_update_check();
}

void Application::start_update_check() {
  update_thread_.schedule(hooks_.check_for_updates, hooks_.update_check_delay);
}

void Application::request_update_check() {
  update_thread_.request([this](std::stop_token stop) { cfu(false, stop); });
}

void Application::stop_update_thread() {
  update_thread_.stop();
}

void Application::cfu(bool silent, std::stop_token stop) {
  check_for_updates(silent, std::move(stop));
}

// --- opening accounts -------------------------------------------------------------

namespace {
std::vector<bool> configured_accounts(int count);
}  // namespace

void Application::insert_account_locked(std::shared_ptr<Account> account) {
  const int number = account->number();
  auto at = accounts.begin();
  while (at != accounts.end() && (*at)->number() < number) ++at;
  accounts.insert(at, std::move(account));
}

void Application::claim_current_account(const std::shared_ptr<Account>& account) {
  std::lock_guard lock(accounts_mutex);
  if (!current_account) current_account = account;
}

std::vector<std::shared_ptr<Account>> Application::accounts_snapshot() const {
  std::lock_guard lock(accounts_mutex);
  return accounts;
}

void Application::add_session(std::optional<int> index) {
  const int number = index.value_or(account_count());
  open_on_this_thread(number, false);
}

void Application::open_on_this_thread(int number, bool first_of_start) {
  std::shared_ptr<Account> account;
  try {
    account = factory()->open(*this, AccountOpening{number, true});
  } catch (const AccountSetupCancelled&) {
    std::lock_guard lock(accounts_mutex);
    // The first account of a start ends the program when cancelled, even
    // when others opened beside it meanwhile.
    if (first_of_start || accounts.empty()) ui().request_exit();
    return;
  }
  if (!account) return;
  std::lock_guard lock(accounts_mutex);
  if (!current_account) current_account = account;
  insert_account_locked(std::move(account));
}

void Application::add_session_threaded(int number) {
  try {
    auto account = factory()->open(*this, AccountOpening{number, false});
    if (!account) return;
    std::lock_guard lock(accounts_mutex);
    // While account 0 is still opening beside the workers, it alone may
    // become the current account.
    if (!current_account && !current_reserved_) current_account = account;
    insert_account_locked(std::move(account));
  } catch (const std::exception& e) {
    std::cout << "Error loading account " << number << ": " << e.what() << std::endl;
  }
}

bool Application::accounts_still_opening() const {
  std::lock_guard lock(accounts_mutex);
  return workers_opening_ > 0;
}

void Application::wait_for_opening_accounts() {
  for (auto& worker : opening_workers_)
    if (worker.joinable()) worker.join();
  opening_workers_.clear();
}

void Application::open_accounts_at_start() {
  const int count = account_count();
  const std::vector<bool> ready = configured_accounts(count);
  std::vector<int> configured, others;
  for (int number = 1; number < count; ++number) (ready[number] ? configured : others).push_back(number);

  // The GUI thread handles nothing while these run, so none of them may
  // ask anything: only accounts that need no dialog are opened here.
  auto start_workers = [&] {
    for (int number : configured) {
      {
        // Counted from here, so that no moment between the start and the
        // worker's first step reads as "nothing still opening".
        std::lock_guard lock(accounts_mutex);
        ++workers_opening_;
      }
      opening_workers_.emplace_back([this, number] {
        add_session_threaded(number);
        std::lock_guard lock(accounts_mutex);
        --workers_opening_;
      });
    }
  };
  // Once account 0 is current, nothing the window shows waits for the
  // others: their sign-ins go on behind it, each account joining the list
  // when it is done, so one slow or unreachable server holds back neither
  // the window nor the other accounts. Without a current account yet (the
  // first one did not open), or with accounts that still need their
  // dialogs after these, the workers are waited for, as the order asks.
  auto finish_workers = [&] {
    bool current = false;
    {
      std::lock_guard lock(accounts_mutex);
      current = current_account != nullptr;
    }
    if (!current || !others.empty()) wait_for_opening_accounts();
  };

  // A configured account 0 signs in beside the workers instead of before
  // them: nothing it does depends on theirs. One that may still need its
  // set-up dialogs opens first, alone, as the accounts' order asks.
  const bool zero_beside_workers = !configured.empty() && count > 0 && ready[0];
  if (zero_beside_workers) {
    {
      std::lock_guard lock(accounts_mutex);
      current_reserved_ = true;
    }
    start_workers();
    std::exception_ptr failure;
    try {
      open_on_this_thread(0, true);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(accounts_mutex);
      current_reserved_ = false;
    }
    if (failure) {
      // The failure ends the start: it is passed on once every worker ended.
      wait_for_opening_accounts();
      std::rethrow_exception(failure);
    }
    finish_workers();
    {
      std::lock_guard lock(accounts_mutex);
      // Account 0 did not open: the first of the others that did is current.
      if (!current_account && !accounts.empty()) current_account = accounts.front();
    }
  } else {
    open_on_this_thread(0, true);
    start_workers();
    finish_workers();
  }
  for (int number : others) add_session(number);
}

namespace {

// An account store whose stored settings let it sign in without a dialog
// once the one secret named here is in the credential store too.
struct SecretToCheck {
  Config store;
  const char* key;
};

std::optional<SecretToCheck> secret_to_check(int number) {
  auto store = open_read_only(number);
  if (!store) return std::nullopt;
  try {
    auto platform = store->find("platform_type");
    if (!platform || !platform->is_string() || platform->get<std::string>().empty()) return std::nullopt;
    if (platform->get<std::string>() == "bluesky") {
      if (text_of(*store, "bluesky_handle").empty()) return std::nullopt;
      return SecretToCheck{std::move(*store), "bluesky_password"};
    }
    // The same test the sign-in makes: an address it would ask again for
    // needs a dialog, so the account is not opened on a worker.
    if (!is_valid_instance_url(text_of(*store, "instance_url"))) return std::nullopt;
    return SecretToCheck{std::move(*store), "access_token"};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool has_secret(const SecretToCheck& check) {
  try {
    return !text_of(check.store, check.key).empty();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool Application::is_account_configured(int number) const {
  auto check = secret_to_check(number);
  return check && has_secret(*check);
}

namespace {

// Whether each of the accounts 0 to count - 1 can sign in without a dialog
// (is_account_configured), the credential store asked for all at once.
std::vector<bool> configured_accounts(int count) {
  // The stores are read here, one after another (account 0 last), so that
  // a damaged one is told on this thread and in the order it always was;
  // the secrets are each a round trip to the keyring service, so they are
  // looked up side by side.
  std::vector<std::optional<SecretToCheck>> checks(static_cast<std::size_t>(std::max(count, 0)));
  for (int number = 1; number < count; ++number) checks[number] = secret_to_check(number);
  if (count > 0) checks[0] = secret_to_check(0);
  std::vector<char> found(checks.size(), 0);
  {
    std::vector<std::jthread> lookups;
    for (std::size_t at = 0; at < checks.size(); ++at) {
      if (!checks[at]) continue;
      auto look = [&checks, &found, at] { found[at] = has_secret(*checks[at]) ? 1 : 0; };
      try {
        lookups.emplace_back(look);
      } catch (const std::system_error&) {
        look();
      }
    }
  }
  return std::vector<bool>(found.begin(), found.end());
}

}  // namespace

Application::PartialSetup Application::is_account_partially_configured(int number) const {
  PartialSetup result;
  auto store = open_read_only(number);
  if (!store) return result;
  try {
    auto platform = store->find("platform_type");
    if (!platform || !platform->is_string() || platform->get<std::string>().empty()) return result;
    if (platform->get<std::string>() == "bluesky") {
      result.platform = "bluesky";
      std::string handle = text_of(*store, "bluesky_handle");
      std::string password = text_of(*store, "bluesky_password");
      if (!handle.empty() && !password.empty()) return result;
      result.unfinished = true;
      if (handle.empty() && password.empty())
        result.detail = "setup not started";
      else
        result.detail = handle.empty() ? std::string("incomplete") : handle;
      return result;
    }
    result.platform = "mastodon";
    std::string url = text_of(*store, "instance_url");
    std::string token = text_of(*store, "access_token");
    if (!url.empty() && !token.empty()) return result;
    result.unfinished = true;
    result.detail = url.empty() ? std::string("setup not started") : url;
    return result;
  } catch (const std::exception&) {
    return PartialSetup{};
  }
}

void Application::handle_unfinished_accounts() {
  std::vector<std::pair<int, PartialSetup>> unfinished;
  for (int number = 0; number < account_count(); ++number) {
    auto setup = is_account_partially_configured(number);
    if (setup.unfinished) unfinished.emplace_back(number, setup);
  }
  std::vector<int> removals;
  for (const auto& [number, setup] : unfinished) {
    std::string text = "Account " + std::to_string(number + 1) + " (" + setup.platform.value_or("") +
                       ") has incomplete setup";
    if (setup.detail && *setup.detail != "setup not started") text += ": " + *setup.detail;
    text +=
        "\n\nWould you like to continue setup for this account?\n\nYes = Continue setup\nNo = Remove "
        "this account";
    if (question("Incomplete Account Found", text) == kAnswerNo) removals.push_back(number);
  }
  for (auto it = removals.rbegin(); it != removals.rend(); ++it) remove_unfinished_account(*it);
}

// Removes account `number` and moves every later one down a number, so no
// number is left without its account. The removed folder is first put
// aside and deleted only once the later ones have moved; a failure on the
// way moves everything back, and `accounts` follows what was done.
void Application::remove_unfinished_account(int number) {
  const int count = account_count();
  const fs::path root(confpath);
  auto folder = [&](int n) { return root / ("account" + std::to_string(n)); };
  const fs::path aside = root / ("account" + std::to_string(number) + ".removing");
  const std::string aside_store = account_store_name(number) + ".removing";

  std::vector<int> moved;  // the later numbers already moved down
  bool set_aside = false;
  try {
    std::error_code ec;
    fs::remove_all(aside, ec);
    secret_remove_store(aside_store);
    if (fs::exists(folder(number))) {
      fs::rename(folder(number), aside);
      set_aside = true;
    }
    secret_rename_store(account_store_name(number), aside_store);
    for (int later = number + 1; later < count; ++later) {
      if (fs::exists(folder(later))) fs::rename(folder(later), folder(later - 1));
      secret_rename_store(account_store_name(later), account_store_name(later - 1));
      moved.push_back(later);
    }
  } catch (const std::exception& e) {
    std::cout << "Error removing account " << number << ": " << e.what() << std::endl;
    try {
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        if (fs::exists(folder(*it - 1))) fs::rename(folder(*it - 1), folder(*it));
        secret_rename_store(account_store_name(*it - 1), account_store_name(*it));
      }
      if (set_aside) fs::rename(aside, folder(number));
      secret_rename_store(aside_store, account_store_name(number));
    } catch (const std::exception& again) {
      std::cout << "Error removing account " << number << ": " << again.what() << std::endl;
    }
    return;
  }

  prefs->set("accounts", count - 1);
  try {
    fs::remove_all(aside);
  } catch (const std::exception& e) {
    std::cout << "Error removing account " << number << ": " << e.what() << std::endl;
  }
  secret_remove_store(aside_store);
}

// --- timeline flags -----------------------------------------------------------------

std::string Application::timeline_settings_file() const {
  return (fs::path(confpath) / "timelinecache").string();
}

TimelineSettings& Application::get_timeline_settings(const std::string& account_id, const std::string& name) {
  std::lock_guard lock(timeline_settings_mutex_);
  for (auto& record : timeline_settings_)
    if (record.tl == name && record.account_id == account_id) return record;
  timeline_settings_.push_back(TimelineSettings{account_id, name});
  return timeline_settings_.back();
}

void Application::update_timeline_settings(const std::string& account_id, const std::string& name,
                                           const std::function<void(TimelineSettings&)>& change) {
  std::lock_guard lock(timeline_settings_mutex_);
  change(get_timeline_settings(account_id, name));
  save_timeline_settings();
}

std::optional<TimelineSettings> Application::find_timeline_settings(const std::string& account_id,
                                                                    const std::string& name) const {
  std::lock_guard lock(timeline_settings_mutex_);
  // The first match, as get_timeline_settings finds it: a toggle saved into
  // that record is the one a new timeline reads back.
  for (const auto& record : timeline_settings_)
    if (record.tl == name && record.account_id == account_id) return record;
  return std::nullopt;
}

std::vector<TimelineSettings> Application::timeline_settings_snapshot() const {
  std::lock_guard lock(timeline_settings_mutex_);
  return {timeline_settings_.begin(), timeline_settings_.end()};
}

void Application::save_timeline_settings() {
  std::lock_guard lock(timeline_settings_mutex_);
  std::string text = encode_timeline_settings({timeline_settings_.begin(), timeline_settings_.end()});
  try {
    write_whole_file(timeline_settings_file(), text);
  } catch (const std::exception& e) {
    std::cout << "Error saving timeline settings: " << e.what() << std::endl;
  }
}

void Application::load_timeline_settings() {
  std::ifstream in(timeline_settings_file(), std::ios::binary);
  if (!in) return;
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto records = decode_timeline_settings(buffer.str());
  if (!records) return;
  std::lock_guard lock(timeline_settings_mutex_);
  timeline_settings_.assign(records->begin(), records->end());
}

// --- talking to the user ---------------------------------------------------------------

void Application::handle_error(const std::exception& error, const std::string& name) {
  // A request cut off because its work was stopped is nothing gone wrong.
  if (dynamic_cast<const RequestCancelled*>(&error)) {
    QLOG_DEBUG(get_logger("api"), "{} ended: its request was cancelled", name);
    return;
  }
  handle_error(Failure::of(error), name);
}

void Application::handle_error(const Failure& failure, const std::string& name) {
  auto log = get_logger("api");
  QLOG_WITH_DETAIL(log, spdlog::level::err, failure_trace_text(failure), "API error in {}: {}{}", name,
                   failure.text, failure.detail.empty() ? std::string() : " (" + failure.detail + ")");
  QLOG_DEBUG(log, "The failure was a {}", failure.type);
  std::string line;
  bool tell = true;
  if (failure.rate_limited) {
    line = "Error in " + name + ": Rate limited";
    // Said once for each pause the server asks for: the requests that
    // meet the same pause are listed only.
    const auto now = RequestPacing::instance().now();
    std::lock_guard lock(errors_mutex_);
    tell = !rate_limit_quiet_until_ || now >= *rate_limit_quiet_until_;
    if (tell) {
      auto until = failure.resume_at.value_or(now + RequestPacing::kDefaultPause);
      rate_limit_quiet_until_ = std::max(until, now + std::chrono::seconds(1));
    }
  } else {
    line = "Error in " + name + ": " + failure_message(failure);
  }
  if (tell && (!prefs || prefs->get<bool>("errors", true))) {
    // Queued: errors come several at once (every account at start-up) and
    // none may cut another off.
    speak_queued(line);
    if (hooks_.play_sound) {
      std::shared_ptr<Account> current;
      {
        std::lock_guard lock(accounts_mutex);
        current = current_account;
      }
      hooks_.play_sound(current.get(), "error");
    }
  }
  std::lock_guard lock(errors_mutex_);
  errors_.push_back(std::move(line));
}

std::vector<std::string> Application::errors() const {
  std::lock_guard lock(errors_mutex_);
  return errors_;
}

int Application::question(const std::string& title, const std::string& text) {
  return ui().question(title, text) == kAnswerYes ? kAnswerYes : kAnswerNo;
}

int Application::question_from_thread(const std::string& title, const std::string& text) {
  return quelto::question_from_thread(title, text) == kAnswerYes ? kAnswerYes : kAnswerNo;
}

void Application::alert(const std::string& message, const std::string& caption) {
  ui().alert(message, caption);
}

void Application::alert_from_thread(const std::string& message, const std::string& caption) {
  quelto::alert_from_thread(message, caption);
}

bool Application::open_url(const std::string& url) {
  if (!is_openable_url(url)) {
    speak("Cannot open this address");
    return false;
  }
  if (!launch_browser(url)) {
    QLOG_WARNING(get_logger(), "Could not start xdg-open for an address");
    speak("Could not open the browser");
    return false;
  }
  return true;
}

}  // namespace quelto

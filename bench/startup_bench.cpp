// Start to window: the built program started as a user starts it, with
// signed-in Mastodon accounts whose Home timelines are cached, against fake
// servers that take a while over every answer. Measures exec to the main
// window's map (an X MapNotify of the window titled "Quelto..."), and the
// first request's arrival. Needs a display, a D-Bus session and a keyring:
// run it through bench/startup.sh, which sets them up.
//
//   bench/startup.sh build/bench/startup_bench --program build/src/quelto
//       [--accounts 5] [--posts 40] [--delay 100] [--runs 7] [--down 1]
//
// Targets: five accounts with cached Home under 500 ms at a 100 ms answer
// delay; one account with 10,000 cached posts under 800 ms.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/credential_store.h"
#include "cache/timeline_cache.h"
#include "recorded_posts.h"
#include "support/fake_mastodon.h"
#include "support/fixture_records.h"
#include "support/mastodon_fixtures.h"
#include "support/temp_home.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  std::string program = "src/quelto";
  int accounts = 5;
  int posts = 40;
  int delay_ms = 100;
  int runs = 7;
  int down = -1;  // an account whose server never answers
  // A command the program runs under (a profiler such as "perf record -g
  // -o FILE"); it is ended with SIGINT, so it can write what it gathered.
  std::string wrap;
  // How long the program runs on after its window mapped (to count what it
  // prints once it is on screen).
  int linger_ms = 0;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--program")
      o.program = value;
    else if (key == "--accounts")
      o.accounts = std::stoi(value);
    else if (key == "--posts")
      o.posts = std::stoi(value);
    else if (key == "--delay")
      o.delay_ms = std::stoi(value);
    else if (key == "--runs")
      o.runs = std::stoi(value);
    else if (key == "--down")
      o.down = std::stoi(value);
    else if (key == "--wrap")
      o.wrap = value;
    else if (key == "--linger")
      o.linger_ms = std::stoi(value);
    else {
      std::cerr << "unknown option " << key << "\n";
      std::exit(2);
    }
  }
  return o;
}

// `count` distinct posts, newest first (descending ids).
std::vector<quelto::StatusPtr> cached_posts(int count) {
  static const std::vector<json> kPool = bench::recorded_posts({"reblog", "quote"});
  std::vector<quelto::StatusPtr> out;
  for (int n = 0; n < count; ++n) {
    json post = kPool[static_cast<std::size_t>(n) % kPool.size()];
    post["id"] = std::to_string(900000000 - n);
    out.push_back(quelto::test::status_from_mastodon(post));
  }
  return out;
}

std::string fixture_text(const char* fixture, const char* method, const char* path, const char* member) {
  return quelto::test::fixture_body(fixture, method, path).at(member).get<std::string>();
}

// A server that answers every route a start calls after `delay`, or, when
// `down`, takes every request and never answers.
std::unique_ptr<quelto::test::FakeMastodonServer> make_server(std::chrono::milliseconds delay, bool down,
                                                              std::atomic<long long>* first_request_ns) {
  auto server = std::make_unique<quelto::test::FakeMastodonServer>();
  using quelto::test::FakeResponse;
  auto delayed = [delay, first_request_ns](FakeResponse response) {
    return [delay, first_request_ns, response](const quelto::test::RecordedRequest&) {
      long long expected = 0;
      const long long now = Clock::now().time_since_epoch().count();
      first_request_ns->compare_exchange_strong(expected, now);
      // The server's own latency, the quantity this benchmark is about.
      std::this_thread::sleep_for(delay);
      return response;
    };
  };
  if (down) {
    server->on_silent("GET", "/*");
    return server;
  }
  const json empty = json::array();
  server->on("GET", "/api/v1/accounts/*", delayed(FakeResponse::json(empty)));
  server->on(
      "GET", "/api/v1/accounts/verify_credentials",
      delayed(FakeResponse::from_fixture("test_account", "GET", "/api/v1/accounts/verify_credentials")));
  server->on("GET", "/api/v1/instance",
             delayed(FakeResponse::from_fixture("test_instance_v1", "GET", "/api/v1/instance/")));
  server->on("GET", "/api/v1/timelines/*", delayed(FakeResponse::json(empty)));
  server->on("GET", "/api/v1/notifications", delayed(FakeResponse::json(empty)));
  server->on("GET", "/api/v1/conversations", delayed(FakeResponse::json(empty)));
  server->on("GET", "/api/v1/markers", delayed(FakeResponse::json(json::object())));
  return server;
}

pid_t spawn(const std::string& program, const std::string& wrap, const fs::path& output) {
  std::string shell = "/bin/sh", dash_c = "-c", line = "exec " + wrap + " " + program;
  std::string copy = program;
  char* plain[] = {copy.data(), nullptr};
  char* wrapped[] = {shell.data(), dash_c.data(), line.data(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  // A group of its own, so a wrapper and the program end together.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int failed = wrap.empty() ? posix_spawn(&pid, program.c_str(), &files, &attributes, plain, environ)
                                  : posix_spawn(&pid, shell.c_str(), &files, &attributes, wrapped, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return failed ? -1 : pid;
}

void end_group(pid_t pid, bool wrapped) {
  if (wrapped) {
    kill(-pid, SIGINT);
    for (int i = 0; i < 400; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(50ms);
    }
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool titled_quelto(Display* display, Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return false;
  const bool ours = std::string(name).rfind("Quelto", 0) == 0;
  XFree(name);
  return ours;
}

// Milliseconds from exec to the map of the program's main window, or
// nothing when it did not map within `limit`.
std::optional<double> time_to_map(Display* display, const std::string& program, const std::string& wrap,
                                  const fs::path& output, std::chrono::milliseconds linger,
                                  std::chrono::milliseconds limit, double* first_request_ms,
                                  std::atomic<long long>* first_request_ns) {
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);
  first_request_ns->store(0);
  const auto started = Clock::now();
  const pid_t pid = spawn(program, wrap, output);
  if (pid < 0) return std::nullopt;
  std::optional<double> mapped;
  const int fd = ConnectionNumber(display);
  while (!mapped && Clock::now() - started < limit) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && titled_quelto(display, event.xmap.window)) {
        mapped = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        break;
      }
    }
    if (mapped) break;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{0, 20000};
    select(fd + 1, &set, nullptr, nullptr, &wait);
  }
  const long long first = first_request_ns->load();
  *first_request_ms =
      first ? std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(first)) - started)
                  .count()
            : -1;
  if (mapped) std::this_thread::sleep_for(linger);
  end_group(pid, !wrap.empty());
  XSelectInput(display, root, NoEventMask);
  return mapped;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const std::string program = fs::absolute(options.program).string();
  if (!fs::exists(program)) {
    std::cerr << "no program at " << program << "\n";
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::cerr << "no display: run through bench/startup.sh\n";
    return 2;
  }

  quelto::test::TempHome home;
  quelto::SecretServiceCredentialStore keyring;
  std::atomic<long long> first_request_ns{0};
  std::vector<std::unique_ptr<quelto::test::FakeMastodonServer>> servers;
  const json me = quelto::test::fixture_body("test_account", "GET", "/api/v1/accounts/verify_credentials");
  const std::string me_id = me.at("id").get<std::string>();

  for (int n = 0; n < options.accounts; ++n) {
    servers.push_back(
        make_server(std::chrono::milliseconds(options.delay_ms), n == options.down, &first_request_ns));
    const std::string store = "Quelto/account" + std::to_string(n);
    keyring.save(store, "client_secret",
                 fixture_text("test_app_account_create", "POST", "/api/v1/apps", "client_secret"));
    keyring.save(store, "access_token",
                 fixture_text("test_app_account_create", "POST", "/oauth/token", "access_token"));
    const fs::path folder = home.config_folder() / ("account" + std::to_string(n));
    quelto::test::write_file(
        folder / "config.json",
        json{{"platform_type", "mastodon"},
             {"instance_url", servers.back()->base_url()},
             {"client_id", fixture_text("test_app_account_create", "POST", "/api/v1/apps", "client_id")}}
            .dump(1));
    // Account 0 holds the many posts; the others a page each.
    const int posts = n == 0 ? options.posts : std::min(options.posts, 40);
    quelto::TimelineCache cache(folder, me_id);
    cache.save_timeline(
        "home", "Home", nullptr, cached_posts(posts),
        quelto::TimelineSaveOptions{.limit = static_cast<std::size_t>(std::max(posts, 1000))});
    cache.close();
  }
  quelto::test::write_file(home.config_folder() / "config.json",
                           json{{"accounts", options.accounts}, {"check_for_updates", false}}.dump(1));

  std::vector<double> maps;
  std::vector<double> firsts;
  for (int run = 0; run < options.runs; ++run) {
    double first = -1;
    auto ms = time_to_map(display, program, options.wrap, home.root() / "program.out",
                          std::chrono::milliseconds(options.linger_ms), 30s, &first, &first_request_ns);
    if (!ms) {
      std::cerr << "run " << run << ": the window did not map; the program said:\n"
                << quelto::test::read_file(home.root() / "program.out") << "\n";
      continue;
    }
    const std::string said = quelto::test::read_file(home.root() / "program.out");
    if (const char* keep = std::getenv("QUELTO_BENCH_KEEP_OUTPUT")) quelto::test::write_file(keep, said);
    std::size_t criticals = 0;
    for (auto at = said.find("Gtk-CRITICAL"); at != std::string::npos; at = said.find("Gtk-CRITICAL", at + 1))
      ++criticals;
    std::printf(
        "run %d: window mapped %.1f ms after exec, first request at %.1f ms, %zu Gtk-CRITICAL lines\n", run,
        *ms, first, criticals);
    maps.push_back(*ms);
    if (first >= 0) firsts.push_back(first);
  }
  for (int n = 0; n < options.accounts; ++n) {
    try {
      keyring.remove_store("Quelto/account" + std::to_string(n));
    } catch (...) {
    }
  }
  if (options.down >= 0) servers[static_cast<std::size_t>(options.down)]->release_silent();
  XCloseDisplay(display);
  if (maps.empty()) return 1;
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("accounts %d, cached posts in account 0: %d, answer delay %d ms%s\n", options.accounts,
              options.posts, options.delay_ms,
              options.down >= 0 ? (", account " + std::to_string(options.down) + " down").c_str() : "");
  std::printf("exec to window map: median %.1f ms, min %.1f, max %.1f (%zu runs)\n", median(maps),
              *std::min_element(maps.begin(), maps.end()), *std::max_element(maps.begin(), maps.end()),
              maps.size());
  if (!firsts.empty()) std::printf("exec to first request: median %.1f ms\n", median(firsts));
  return 0;
}

/*
 * Routes every named logger through one shared distributing sink that holds a rotating log file
 * and a standard-error output; setup_logging replaces both outputs and shutdown_logging empties
 * them. Loggers are created on demand into a registry that lives for the whole process and are
 * never rebuilt, so loggers made before setup gain its outputs. The file gets one line per record
 * with logger, level, module, line, message and time, plus optional detail lines passed through a
 * thread-local. Standard error gets only the level and message, at error and above. set_debug_mode
 * changes the file sink's level.
 */
#include "base/logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <system_error>

#include "base/paths.h"

namespace quelto {
namespace fs = std::filesystem;

namespace {

// 5 MiB, that is 5 × 1,048,576 bytes.
constexpr std::size_t kDefaultRotationSize = 5'242'880;
// Every RotatingFileSink reads this on each write, so a change applies from the next record.
std::size_t rotation_size = kDefaultRotationSize;

// Trace and debug share "DEBUG"; a level outside the switch, such as off, gives "NOTSET".
const char* level_word(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARNING";
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::critical:
      return "CRITICAL";
    default:
      return "NOTSET";
  }
}

// "timeline_cache.cpp" -> "timeline_cache"
std::string_view module_name(const char* file) {
  // Records without a source file are attributed to "quelto".
  if (!file) return "quelto";
  std::string_view path(file);
  // "src/ui/timeline_cache.cpp" loses its folders first; the first dot then ends the name, so
  // "a.b.cpp" gives "a".
  if (auto slash = path.find_last_of('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (auto dot = path.find('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  return path;
}

// The lines of detail of the record being logged on this thread (see
// log_with_detail); sinks format on the logging thread.
thread_local std::string_view record_detail;

// name - LEVEL - module:line - message - 2026-01-31 12:00:00, then the
// record's lines of detail.
class FileFormatter : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::time_t t = std::chrono::system_clock::to_time_t(msg.time);
    std::tm local{};
    // localtime_r is reentrant, so sinks formatting on different threads never share one static
    // tm.
    localtime_r(&t, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    fmt::format_to(std::back_inserter(dest), "{} - {} - {}:{} - {} - {}\n",
                   std::string_view(msg.logger_name.data(), msg.logger_name.size()), level_word(msg.level),
                   module_name(msg.source.filename), msg.source.line,
                   std::string_view(msg.payload.data(), msg.payload.size()), when);
    // record_detail is set only during log_with_detail, so every other record ends here.
    if (record_detail.empty()) return;
    dest.append(record_detail.data(), record_detail.data() + record_detail.size());
    // A newline is added only when the detail lacks one, so each record ends on a line break.
    if (record_detail.back() != '\n') dest.push_back('\n');
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<FileFormatter>(); }
};

// LEVEL: message
class StderrFormatter : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    // Just the level word and message, for example "ERROR: disk full".
    fmt::format_to(std::back_inserter(dest), "{}: {}\n", level_word(msg.level),
                   std::string_view(msg.payload.data(), msg.payload.size()));
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<StderrFormatter>(); }
};

// quelto.log with backups quelto.log.1 (newest) to quelto.log.3 (oldest).
// spdlog's own rotating sink names its backups quelto.1.log, so the file
// names our users and their tools know need this small writer.
class RotatingFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opening in the constructor makes a failed open throw out of make_shared, which setup_logging
  // catches.
  explicit RotatingFileSink(fs::path file) : file_(std::move(file)) { open_or_throw(); }
  ~RotatingFileSink() override {
    if (out_) std::fclose(out_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    // The line is formatted first to know its length. The file rotates when adding it would reach
    // rotation_size, and size_ > 0 keeps a single long line from rotating an empty file. With a
    // 100-byte limit, size_ 90 plus a 15-byte line gives 105 ≥ 100, so the file rotates first.
    if (size_ > 0 && size_ + line.size() >= rotation_size) rotate();
    // After a failed reopen in rotate, out_ stays null and records are dropped until setup_logging
    // builds a new sink.
    if (!out_) return;
    std::fwrite(line.data(), 1, line.size(), out_);
    // Each record is flushed so the file holds it even if the process ends abruptly.
    std::fflush(out_);
    size_ += line.size();
  }
  void flush_() override {
    if (out_) std::fflush(out_);
  }

 private:
  void open_or_throw() {
    out_ = std::fopen(file_.c_str(), "ab");
    if (!out_) throw std::system_error(errno, std::generic_category(), file_.string());
    // The position right after opening in append mode is not guaranteed to be the end, so the seek
    // lets ftell report the existing length, from which rotation counts.
    std::fseek(out_, 0, SEEK_END);
    long pos = std::ftell(out_);
    // A failing ftell (-1) counts as an empty file.
    size_ = pos > 0 ? static_cast<std::size_t>(pos) : 0;
  }
  fs::path backup(int n) const {
    fs::path p = file_;
    // Appends to the whole name: quelto.log with n = 2 becomes quelto.log.2.
    p += "." + std::to_string(n);
    return p;
  }
  // Shifts oldest first: .3 is deleted, .2 becomes .3, .1 becomes .2, then the live file becomes
  // .1 and a new one opens. Errors land in ec and are ignored, so a failed step leaves files where
  // they were.
  void rotate() {
    if (out_) std::fclose(out_);
    out_ = nullptr;
    std::error_code ec;
    fs::remove(backup(3), ec);
    for (int n = 2; n >= 1; --n)
      if (fs::exists(backup(n), ec)) fs::rename(backup(n), backup(n + 1), ec);
    fs::rename(file_, backup(1), ec);
    try {
      open_or_throw();
    } catch (const std::exception& e) {
      // Reported but not thrown, since this runs inside a logging call.
      std::cerr << "Warning: Could not create log file: " << e.what() << std::endl;
    }
  }

  fs::path file_;
  std::FILE* out_ = nullptr;
  std::size_t size_ = 0;
};

// Every logger writes to the one `outputs` sink for its whole life, and
// only that sink's list of outputs changes (under its own lock): a logger's
// own list of sinks is not safe to change while another thread logs.
struct LogTree {
  // Guards loggers and file; the sinks inside outputs lock themselves.
  std::mutex mutex;
  std::map<std::string, Logger, std::less<>> loggers;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();
  // Held apart from outputs so set_debug_mode can reach the file sink directly.
  std::shared_ptr<RotatingFileSink> file;
};

LogTree& tree() {
  static LogTree* t = new LogTree();  // lives until the process ends: threads may log late
  return *t;
}

Logger make_logger_locked(LogTree& t, const std::string& name) {
  // Every logger shares t.outputs, so sinks set later by setup_logging reach loggers made earlier.
  auto logger = std::make_shared<spdlog::logger>(name, t.outputs);
  // The logger passes and flushes every record; filtering is left to each sink's level.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  t.loggers.emplace(name, logger);
  return logger;
}

}  // namespace

Logger setup_logging(const fs::path& folder, bool debug) {
  auto& t = tree();
  std::lock_guard lock(t.mutex);
  // The previous outputs are released before the new file sink opens.
  t.outputs->set_sinks({});
  t.file.reset();

  fs::create_directories(folder);  // not caught: the caller runs without a log
  std::vector<spdlog::sink_ptr> sinks;
  try {
    auto file = std::make_shared<RotatingFileSink>(folder / "quelto.log");
    file->set_formatter(std::make_unique<FileFormatter>());
    file->set_level(debug ? spdlog::level::debug : spdlog::level::info);
    t.file = file;
    sinks.push_back(file);
  } catch (const std::exception& e) {
    std::cerr << "Warning: Could not create log file: " << e.what() << std::endl;
  }
  struct StderrSink : spdlog::sinks::base_sink<std::mutex> {
    // Writes straight to stderr with fwrite and flushes each record.
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t line;
      formatter_->format(msg, line);
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
    void flush_() override { std::fflush(stderr); }
  };
  auto stderr_sink = std::make_shared<StderrSink>();
  stderr_sink->set_formatter(std::make_unique<StderrFormatter>());
  // Only err and critical reach standard error.
  stderr_sink->set_level(spdlog::level::err);
  sinks.push_back(stderr_sink);
  t.outputs->set_sinks(std::move(sinks));

  Logger main;
  // Reuses a "quelto" logger that get_logger() made before setup, so earlier holders keep the same
  // object.
  if (auto it = t.loggers.find("quelto"); it != t.loggers.end())
    main = it->second;
  else
    main = make_logger_locked(t, "quelto");
  QLOG_INFO(main, "Logging initialized (debug={})", debug ? "True" : "False");
  return main;
}

Logger get_logger(std::string_view name) {
  // An empty name gives "quelto"; "net" gives "quelto.net".
  std::string full = name.empty() ? std::string("quelto") : "quelto." + std::string(name);
  auto& t = tree();
  std::lock_guard lock(t.mutex);
  if (auto it = t.loggers.find(full); it != t.loggers.end()) return it->second;
  return make_logger_locked(t, full);
}

void set_debug_mode(bool enabled) {
  std::shared_ptr<RotatingFileSink> file;
  {
    auto& t = tree();
    std::lock_guard lock(t.mutex);
    // The pointer is copied under the lock and the level set after it, because the get_logger call
    // below takes the same non-recursive mutex.
    file = t.file;
  }
  // Without a file sink (before setup, after shutdown, or when the file could not open), nothing
  // changes and nothing is logged.
  if (!file) return;
  file->set_level(enabled ? spdlog::level::debug : spdlog::level::info);
  QLOG_INFO(get_logger(), "Debug logging {}", enabled ? "enabled" : "disabled");
}

fs::path choose_log_folder() {
  std::error_code ec;
  fs::path beside = executable_folder() / "userdata";
  // "userdata" is used only when it already exists beside the executable; it is never created
  // here.
  if (!executable_folder().empty() && fs::is_directory(beside, ec)) return beside;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset and falls back to user_home()/.config.
  fs::path home = (xdg && *xdg) ? fs::path(xdg) : user_home() / ".config";
  return home / "Quelto";
}

void shutdown_logging() {
  auto& t = tree();
  std::lock_guard lock(t.mutex);
  t.outputs->flush();
  // Waits for a record being written on another thread; later ones find no
  // output.
  t.outputs->set_sinks({});
  // Dropping the registry's reference after the dist sink has let go closes quelto.log.
  t.file.reset();
}

void log_with_detail(const Logger& logger, spdlog::source_loc where, spdlog::level::level_enum level,
                     std::string_view message, std::string_view detail) {
  // A null logger is ignored.
  if (!logger) return;
  // The scope clears record_detail even if log throws, so no later record on this thread picks up
  // stale detail.
  struct Scope {
    explicit Scope(std::string_view detail) { record_detail = detail; }
    ~Scope() { record_detail = {}; }
  } scope(detail);
  // Passing the message as a "{}" argument keeps braces inside it from being read as format
  // fields.
  logger->log(where, level, "{}", message);
}

namespace detail {
void set_log_rotation_size_for_tests(std::size_t bytes) {
  // Zero restores the 5 MiB default.
  rotation_size = bytes ? bytes : kDefaultRotationSize;
}
}  // namespace detail

}  // namespace quelto

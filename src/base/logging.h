#pragma once

#include <spdlog/spdlog.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace quelto {

using Logger = std::shared_ptr<spdlog::logger>;

// Sets up the "quelto" logger tree: quelto.log in `folder` (INFO, or DEBUG
// when `debug`), rotating at 5 MiB with three backups, and ERROR and above on
// standard error. Returns the main logger.
Logger setup_logging(const std::filesystem::path& folder, bool debug = false);

// "quelto.<name>", or the main logger "quelto" when no name is given.
// Loggers are made on first use and shared; those made before
// setup_logging get its outputs when it runs.
Logger get_logger(std::string_view name = {});

// Switches the log file between DEBUG and INFO.
void set_debug_mode(bool enabled);

// Where the log lives: "userdata" beside the executable when it exists,
// else the configuration folder.
std::filesystem::path choose_log_folder();

// Ends file logging (closes quelto.log) and drops every output. Other
// threads may go on logging meanwhile and after: their records are then
// dropped.
void shutdown_logging();

// Logs `message` with lines of detail (a failure's stack trace), which the
// log file writes on the lines after the record; standard error shows the
// record alone.
void log_with_detail(const Logger& logger, spdlog::source_loc where, spdlog::level::level_enum level,
                     std::string_view message, std::string_view detail);

namespace detail {
// Tests only: rotate at this size instead of 5 MiB.
void set_log_rotation_size_for_tests(std::size_t bytes);
}  // namespace detail

}  // namespace quelto

// Logging with the call site, so each line names its module and line.
#define QLOG(logger, level, ...)                                                                   \
  (logger)->log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, level, \
                __VA_ARGS__)
#define QLOG_DEBUG(logger, ...) QLOG(logger, spdlog::level::debug, __VA_ARGS__)
#define QLOG_INFO(logger, ...) QLOG(logger, spdlog::level::info, __VA_ARGS__)
#define QLOG_WARNING(logger, ...) QLOG(logger, spdlog::level::warn, __VA_ARGS__)
#define QLOG_ERROR(logger, ...) QLOG(logger, spdlog::level::err, __VA_ARGS__)
#define QLOG_CRITICAL(logger, ...) QLOG(logger, spdlog::level::critical, __VA_ARGS__)
// The same with lines of detail after the record (see log_with_detail).
#define QLOG_WITH_DETAIL(logger, level, detail, ...)                                                    \
  ::quelto::log_with_detail((logger),                                                                   \
                            spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, \
                            level, fmt::format(__VA_ARGS__), detail)

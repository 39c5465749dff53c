/*
 * Sends text to speech-dispatcher and to a braille display through BrlAPI, behind one process-wide
 * SpeechOutput held under a mutex. SpeechDispatcherOutput opens its connection at construction,
 * retries at most every 30 seconds after a failure, and reconnects once when a send fails;
 * unavailability is logged once until a connection succeeds again. BrailleOutput connects and
 * takes the terminal's display at construction, and stays silent for good when either step fails.
 * speak and speak_queued create the system output on first use and send each text to both speech
 * and braille.
 */
#include "base/speech.h"

#include <brlapi.h>
#include <libspeechd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "base/logging.h"

namespace quelto {

namespace {

Logger speech_log() {
  return get_logger("speech");
}

// Whether something accepts connections on a local socket.
bool socket_answers(const char* path) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  // A path too long for sun_path, or a socket that cannot be made, gives true, leaving the
  // decision to spd_open2.
  if (std::strlen(path) >= sizeof(where.sun_path)) return true;  // let the library judge
  std::strcpy(where.sun_path, path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  // A missing file or a socket nobody listens on gives false.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// --- speech-dispatcher ---------------------------------------------------------

struct SpeechDispatcherOutput::State {
  bool autospawn = true;
  SPDConnection* connection = nullptr;
  bool told_unavailable = false;
  // When the last try to connect failed: another try waits a while, as
  // every failed try costs the library a little memory.
  std::optional<std::chrono::steady_clock::time_point> failed_at;

  void connect_if_due() {
    // After a failure at time t, a call at t+10 s does nothing and one at t+31 s tries again.
    if (connection) return;
    if (failed_at && std::chrono::steady_clock::now() - *failed_at < std::chrono::seconds(30)) return;
    connect();
  }

  void connect() {
    char* error = nullptr;
    // The address is ours to free: the library leaks the one it reads
    // itself when the connection fails.
    SPDConnectionAddress* address = spd_get_default_address(&error);
    if (!address) {
      failed_at = std::chrono::steady_clock::now();
      tell_unavailable(error ? error : "no address");
      std::free(error);
      return;
    }
    // This probe runs only for Unix socket addresses when autospawn is off.
    if (!autospawn && address->method == SPD_METHOD_UNIX_SOCKET && address->unix_socket_name &&
        !socket_answers(address->unix_socket_name)) {
      // Asked without a daemon, the library leaks a little on every try.
      SPDConnectionAddress__free(address);
      failed_at = std::chrono::steady_clock::now();
      tell_unavailable("nothing listens on its socket");
      return;
    }
    connection = spd_open2("Quelto", "main", nullptr, SPD_MODE_SINGLE, address, autospawn ? 1 : 0, &error);
    SPDConnectionAddress__free(address);
    // Only the first connection may start the daemon; a later retry after
    // it went away must not start one behind the user's back.
    autospawn = false;
    if (!connection) {
      failed_at = std::chrono::steady_clock::now();
      tell_unavailable(error ? error : "no connection");
    } else {
      failed_at.reset();
      // Success clears both, so a later failure is waited out from its own time and logged again.
      told_unavailable = false;
    }
    std::free(error);
  }

  // Logs once per run of failures; a successful connect re-arms it.
  void tell_unavailable(const std::string& reason) {
    if (told_unavailable) return;
    told_unavailable = true;
    QLOG_DEBUG(speech_log(), "Speech is silent: speech-dispatcher does not answer ({})", reason);
  }

  void drop() {
    if (connection) spd_close(connection);
    connection = nullptr;
  }
};

// The first try is not held back by the 30-second wait.
SpeechDispatcherOutput::SpeechDispatcherOutput(bool autospawn) : state_(std::make_unique<State>()) {
  state_->autospawn = autospawn;
  state_->connect();
}

SpeechDispatcherOutput::~SpeechDispatcherOutput() {
  state_->drop();
}

bool SpeechDispatcherOutput::connected() const {
  return state_->connection != nullptr;
}

void SpeechDispatcherOutput::say(const std::string& text, bool interrupt) {
  state_->connect_if_due();
  if (!state_->connection) return;
  // Cancels what is being spoken before sending at text priority; an interrupt with empty text
  // still cancels.
  if (interrupt) spd_cancel(state_->connection);
  send(text, SPD_TEXT);
}

void SpeechDispatcherOutput::say_queued(const std::string& text) {
  state_->connect_if_due();
  if (!state_->connection) return;
  // Sent at message priority, with nothing cancelled first.
  send(text, SPD_MESSAGE);
}

void SpeechDispatcherOutput::send(const std::string& text, int priority_value) {
  // Empty text sends nothing and does not touch the connection.
  if (text.empty()) return;
  const auto priority = static_cast<SPDPriority>(priority_value);
  if (spd_say(state_->connection, priority, text.c_str()) < 0) {
    // The daemon went away; try once more on a new connection.
    state_->drop();
    // This reconnect skips the 30-second wait; autospawn is already false, so no daemon is
    // started.
    state_->connect();
    if (!state_->connection || spd_say(state_->connection, priority, text.c_str()) < 0) {
      state_->drop();
      // Setting failed_at makes connect_if_due wait 30 seconds before the next try.
      state_->failed_at = std::chrono::steady_clock::now();
      state_->tell_unavailable("the connection was lost");
    }
  }
}

// --- BrlAPI --------------------------------------------------------------------

struct BrailleOutput::State {
  // Storage for the BrlAPI handle, sized by the library; handle points into it and is null when
  // there is no braille.
  std::vector<unsigned char> handle_memory;
  brlapi_handle_t* handle = nullptr;
  bool in_tty_mode = false;

  brlapi_handle_t* h() { return handle; }
};

BrailleOutput::BrailleOutput() : state_(std::make_unique<State>()) {
  state_->handle_memory.resize(brlapi_getHandleSize());
  state_->handle = reinterpret_cast<brlapi_handle_t*>(state_->handle_memory.data());
  brlapi_connectionSettings_t settings = BRLAPI_SETTINGS_INITIALIZER;
  if (brlapi__openConnection(state_->h(), &settings, nullptr) < 0) {
    QLOG_DEBUG(speech_log(), "No braille: brltty does not answer");
    // A null handle is what braille and the destructor check to do nothing.
    state_->handle = nullptr;
    return;
  }
  // Take the display on the terminal this desktop runs on; the screen
  // reader gets it back when the text is gone.
  if (brlapi__enterTtyModeWithPath(state_->h(), nullptr, 0, nullptr) < 0) {
    QLOG_DEBUG(speech_log(), "No braille: brltty refused the terminal");
    brlapi__closeConnection(state_->h());
    state_->handle = nullptr;
    return;
  }
  // Tells the destructor to leave tty mode before closing.
  state_->in_tty_mode = true;
}

BrailleOutput::~BrailleOutput() {
  if (!state_->handle) return;
  if (state_->in_tty_mode) brlapi__leaveTtyMode(state_->h());
  brlapi__closeConnection(state_->h());
}

bool BrailleOutput::connected() const {
  return state_->handle != nullptr;
}

void BrailleOutput::braille(const std::string& text) {
  if (!state_->handle) return;
  unsigned int columns = 0, rows = 0;
  // The display size is asked on each write; a failed query or a zero dimension writes nothing.
  if (brlapi__getDisplaySize(state_->h(), &columns, &rows) < 0 || columns == 0 || rows == 0) return;
  // The cell count is columns times rows, e.g. 40 for a 40x1 display.
  auto [fitted, count] = braille_fit(text, static_cast<int>(columns * rows));
  brlapi_writeArguments_t args = BRLAPI_WRITEARGUMENTS_INITIALIZER;
  args.regionBegin = 1;
  // Negative: brltty pads the rest of the display with blanks.
  args.regionSize = -count;
  args.text = fitted.c_str();
  args.textSize = static_cast<int>(fitted.size());
  args.charset = "UTF-8";
  args.cursor = BRLAPI_CURSOR_OFF;
  // Empty text writes one blank with region -1, so the padding clears the whole display.
  if (count == 0) {
    args.text = " ";
    args.textSize = 1;
    args.regionSize = -1;
  }
  brlapi__write(state_->h(), &args);
}

// Counts one cell per UTF-8 character up to `cells`; a lead byte of 0xC0-0xDF takes 2 bytes,
// 0xE0-0xEF 3, 0xF0-0xF7 4, and a bad or cut-short sequence turns its first byte into '?' for one
// cell, so "a\xFFb" in 2 cells gives "a?" and 2.
std::pair<std::string, int> braille_fit(const std::string& text, int cells) {
  std::string out;
  int count = 0;
  std::size_t i = 0;
  while (i < text.size() && count < cells) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += '?';
      ++i;
    }
    ++count;
  }
  return {out, count};
}

// --- the program's output ------------------------------------------------------------

SystemSpeechOutput::SystemSpeechOutput(bool autospawn) : speech_(autospawn) {}

void SystemSpeechOutput::say(const std::string& text, bool interrupt) {
  speech_.say(text, interrupt);
}

void SystemSpeechOutput::say_queued(const std::string& text) {
  speech_.say_queued(text);
}

void SystemSpeechOutput::braille(const std::string& text) {
  braille_.braille(text);
}

namespace {

std::mutex speech_mutex;
// A function-local static, returned by reference; every access here is under speech_mutex.
std::shared_ptr<SpeechOutput>& current_output() {
  static std::shared_ptr<SpeechOutput> output;
  return output;
}

}  // namespace

void open_speech_output() {
  std::lock_guard lock(speech_mutex);
  // Leaves an output already set, such as one given by set_speech_output, in place.
  if (!current_output()) current_output() = std::make_shared<SystemSpeechOutput>();
}

void set_speech_output(std::shared_ptr<SpeechOutput> output) {
  std::lock_guard lock(speech_mutex);
  // A null output is allowed; the next speak or speak_queued then creates the system one.
  current_output() = std::move(output);
}

void speak(const std::string& text, bool interrupt) {
  std::lock_guard lock(speech_mutex);
  auto& output = current_output();
  if (!output) output = std::make_shared<SystemSpeechOutput>();
  // Speech and braille are both sent under the lock, so texts from different threads do not
  // interleave between the two.
  output->say(text, interrupt);
  output->braille(text);
}

void speak_queued(const std::string& text) {
  std::lock_guard lock(speech_mutex);
  auto& output = current_output();
  if (!output) output = std::make_shared<SystemSpeechOutput>();
  output->say_queued(text);
  output->braille(text);
}

}  // namespace quelto

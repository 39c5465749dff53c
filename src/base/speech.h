#pragma once

#include <memory>
#include <string>

namespace quelto {

// Where spoken text goes: the speech of the running screen reader (or the
// system's speech) and a braille display.
class SpeechOutput {
 public:
  virtual ~SpeechOutput() = default;
  // Says the text; with `interrupt`, what this program is still saying is
  // cut off first.
  virtual void say(const std::string& text, bool interrupt) = 0;
  // Says the text after whatever is queued before it, and no later text cuts
  // it off (an error among others at start-up is not lost). Outputs
  // without such a queue just say it.
  virtual void say_queued(const std::string& text) { say(text, false); }
  // Shows the text on the braille display, when there is one.
  virtual void braille(const std::string& text) = 0;
};

// Speech through speech-dispatcher over one connection, opened when the
// object is made. Without a daemon it stays silent (said once in the log at
// DEBUG) and tries to connect again at a later call.
class SpeechDispatcherOutput : public SpeechOutput {
 public:
  // `autospawn`: let the library start the daemon when none runs (what a
  // desktop expects); tests turn it off.
  explicit SpeechDispatcherOutput(bool autospawn = true);
  ~SpeechDispatcherOutput() override;
  SpeechDispatcherOutput(const SpeechDispatcherOutput&) = delete;
  SpeechDispatcherOutput& operator=(const SpeechDispatcherOutput&) = delete;

  // Plain texts go at speech-dispatcher's "text" priority, where the
  // newest cuts off the one before it (the user moving on); queued ones at
  // its "message" priority, which waits its turn and is never cut off by
  // another text.
  void say(const std::string& text, bool interrupt) override;
  void say_queued(const std::string& text) override;
  void braille(const std::string&) override {}
  bool connected() const;

 private:
  // Sends at speech-dispatcher's priority (an SPDPriority), reconnecting
  // once when the daemon went away.
  void send(const std::string& text, int priority);
  struct State;
  std::unique_ptr<State> state_;
};

// Braille through BrlAPI (brltty). Without brltty, or without a display on
// it, nothing is shown.
class BrailleOutput : public SpeechOutput {
 public:
  BrailleOutput();
  ~BrailleOutput() override;
  BrailleOutput(const BrailleOutput&) = delete;
  BrailleOutput& operator=(const BrailleOutput&) = delete;

  void say(const std::string&, bool) override {}
  void braille(const std::string& text) override;
  bool connected() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The program's output: speech-dispatcher for speech and BrlAPI for braille.
class SystemSpeechOutput : public SpeechOutput {
 public:
  explicit SystemSpeechOutput(bool autospawn = true);
  void say(const std::string& text, bool interrupt) override;
  void say_queued(const std::string& text) override;
  void braille(const std::string& text) override;

 private:
  SpeechDispatcherOutput speech_;
  BrailleOutput braille_;
};

// Opens the system output once (at start-up); later calls do nothing.
void open_speech_output();
// Puts `output` in place of the current one (tests); nothing closes speech.
void set_speech_output(std::shared_ptr<SpeechOutput> output);

// Says the text and then shows it in braille. Callable from any thread:
// one lock serialises the calls. Opens the system output when none is open.
void speak(const std::string& text, bool interrupt = false);
// The same, queued: said in its turn and never cut off by a later text
// (errors, which come several at once).
void speak_queued(const std::string& text);

// The first `cells` characters (code points) of UTF-8 text, and how many
// characters that is; invalid bytes count as one character each.
std::pair<std::string, int> braille_fit(const std::string& text, int cells);

}  // namespace quelto

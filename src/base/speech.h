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

  void say(const std::string& text, bool interrupt) override;
  void braille(const std::string&) override {}
  bool connected() const;

 private:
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

// The first `cells` characters (code points) of UTF-8 text, and how many
// characters that is; invalid bytes count as one character each.
std::pair<std::string, int> braille_fit(const std::string& text, int cells);

}  // namespace quelto

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sound/media_player.h"

namespace quelto::test {

// A player whose state the test sets; what it was told is kept, and the
// state lives on after the player itself is let go.
struct FakePlayerState {
  sound::PlayerState state = sound::PlayerState::playing;
  std::optional<std::int64_t> position_ms = 0;
  std::optional<std::int64_t> length_ms = 0;
  int volume = 100;
  bool released = false;
};

class FakePlayer : public sound::MediaPlayer {
 public:
  explicit FakePlayer(std::shared_ptr<FakePlayerState> state) : state_(std::move(state)) {}
  ~FakePlayer() override { state_->released = true; }
  std::string engine() const override { return "VLC"; }
  sound::PlayerState state() const override { return state_->state; }
  bool is_playing() const override { return state_->state == sound::PlayerState::playing; }
  std::optional<std::int64_t> position_ms() const override { return state_->position_ms; }
  std::optional<std::int64_t> length_ms() const override { return state_->length_ms; }
  bool seek_to_ms(std::int64_t position) override {
    state_->position_ms = position;
    return true;
  }
  bool set_volume(int percent) override {
    state_->volume = percent;
    return true;
  }
  std::optional<int> volume() const override { return state_->volume; }
  void pause() override { state_->state = sound::PlayerState::paused; }
  void resume() override { state_->state = sound::PlayerState::playing; }

 private:
  std::shared_ptr<FakePlayerState> state_;
};

// Installs a fake player and gives its state.
inline std::shared_ptr<FakePlayerState> install_fake_player() {
  auto state = std::make_shared<FakePlayerState>();
  sound::detail::install_player_for_tests(std::make_unique<FakePlayer>(state));
  return state;
}

}  // namespace quelto::test

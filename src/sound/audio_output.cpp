#include "sound/audio_output.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

namespace quelto::sound {

namespace {

constexpr int kSampleRate = 44100;
// 256 frames: a sound reaches the device within about 6 ms of play().
constexpr int kChunkFrames = 256;
constexpr int kFirstChannels = 16;

Uint8 pan_gain(double gain) {
  return static_cast<Uint8>(std::lround(std::clamp(gain, 0.0, 1.0) * 255.0));
}

}  // namespace

AudioOutput::~AudioOutput() {
  shutdown();
}

bool AudioOutput::ensure_sdl() {
  if (sdl_ready_) return true;
  // SDL would catch SIGINT and SIGTERM for an event queue nobody reads; the
  // program ends on them through its own exit instead.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  // Ogg support is loaded on first use by Mix_Init; without it Ogg files
  // simply fail to decode.
  Mix_Init(MIX_INIT_OGG);
  sdl_ready_ = true;
  return true;
}

std::vector<OutputDevice> AudioOutput::list_devices(std::string* error) {
  std::vector<OutputDevice> devices;
  if (!ensure_sdl()) {
    if (error) *error = SDL_GetError();
    return devices;
  }
  const int count = SDL_GetNumAudioDevices(0);
  if (count < 0) {
    if (error) *error = SDL_GetError();
    return devices;
  }
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (!name) continue;
    devices.emplace_back(i + 2, name);
  }
  return devices;
}

bool AudioOutput::open(int number) {
  close();
  if (number < 1 || !ensure_sdl()) return false;
  const char* name = nullptr;
  if (number >= 2) {
    const int count = SDL_GetNumAudioDevices(0);
    if (number - 2 >= count) return false;
    name = SDL_GetAudioDeviceName(number - 2, 0);
    if (!name) return false;
  }
  // A fixed format: SDL converts for the device, and every sound is mixed
  // as 16-bit stereo.
  if (Mix_OpenAudioDevice(kSampleRate, AUDIO_S16SYS, 2, kChunkFrames, name, 0) != 0) return false;
  channels_ = Mix_AllocateChannels(kFirstChannels);
  open_ = true;
  return true;
}

void AudioOutput::close() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  open_ = false;
  channels_ = 0;
}

void AudioOutput::shutdown() {
  close();
  if (!sdl_ready_) return;
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdl_ready_ = false;
}

int AudioOutput::take_free_channel() {
  int channel = Mix_GroupAvailable(-1);
  if (channel >= 0) return channel;
  // Every channel is busy: add more rather than cut a sound short.
  const int before = channels_;
  channels_ = Mix_AllocateChannels(std::max(kFirstChannels, channels_ * 2));
  if (channels_ <= before) return -1;
  return Mix_GroupAvailable(-1);
}

DecodedSound::DecodedSound(void* chunk) : chunk_(chunk) {}

DecodedSound::~DecodedSound() {
  // SDL_mixer stops every channel still playing the chunk before it goes.
  if (chunk_) Mix_FreeChunk(static_cast<Mix_Chunk*>(chunk_));
}

std::size_t DecodedSound::bytes() const {
  return chunk_ ? static_cast<Mix_Chunk*>(chunk_)->alen : 0;
}

std::shared_ptr<const DecodedSound> AudioOutput::decode(const std::filesystem::path& file) {
  Mix_Chunk* chunk = Mix_LoadWAV(file.c_str());
  if (!chunk) return nullptr;
  return std::make_shared<const DecodedSound>(chunk);
}

std::optional<AudioOutput::Stream> AudioOutput::play(std::shared_ptr<const DecodedSound> sound, double pan,
                                                     double volume) {
  if (!open_ || !sound || !sound->chunk()) return std::nullopt;
  const int channel = take_free_channel();
  if (channel < 0) return std::nullopt;
  if (!std::isfinite(pan)) pan = 0.0;
  if (!std::isfinite(volume)) volume = 1.0;
  pan = std::clamp(pan, -1.0, 1.0);
  // Pan and volume are set on the idle channel before the sound starts, so
  // not one sample leaves unpanned.
  Mix_SetPanning(channel, pan_gain(1.0 - pan), pan_gain(1.0 + pan));
  Mix_Volume(channel, static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * MIX_MAX_VOLUME)));
  if (Mix_PlayChannel(channel, static_cast<Mix_Chunk*>(sound->chunk()), 0) < 0) return std::nullopt;
  return Stream{channel, std::move(sound)};
}

std::optional<AudioOutput::Stream> AudioOutput::play_file(const std::filesystem::path& file, double pan,
                                                          double volume) {
  if (!open_) return std::nullopt;
  return play(decode(file), pan, volume);
}

bool AudioOutput::is_playing(const Stream& stream) const {
  if (!open_ || stream.channel < 0 || !stream.sound) return false;
  return Mix_Playing(stream.channel) != 0 && Mix_GetChunk(stream.channel) == stream.sound->chunk();
}

void AudioOutput::free(const Stream& stream) {
  if (!stream.sound) return;
  if (open_ && stream.channel >= 0 && Mix_Playing(stream.channel) != 0 &&
      Mix_GetChunk(stream.channel) == stream.sound->chunk())
    Mix_HaltChannel(stream.channel);
}

}  // namespace quelto::sound

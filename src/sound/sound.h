#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.h"
#include "models/status.h"
#include "sound/audio_output.h"
#include "sound/sound_pack.h"

namespace quelto::sound {

// What an interface sound needs of an account.
struct SoundSettings {
  std::string pack{kDefaultPack};  // account key `soundpack`
  double pan = 0.0;                // `soundpan`: -1.0 left to 1.0 right
  double volume = 1.0;             // `soundpack_volume`: 0.0 to 1.0
};

// The three keys of an account's preferences, each with its default when
// missing or of the wrong type.
SoundSettings sound_settings_from(const Config& account_prefs);

// Plays sound `name` of the account's pack (falling back to the default
// pack) and returns at once; the sound plays on SDL's audio thread and
// several may sound together. Silent when no file is found, the name is
// not a plain file name, there is no output, or decoding fails. A file is
// decoded once (again only when it changes) and kept while it is among the
// recently played ones (8 MiB of samples, 64 sounds); the decoding happens
// outside the module's lock.
void play(const SoundSettings& account, std::string_view name);
void play(const Config& account_prefs, std::string_view name);

// The earcon for a post's attachments, given their `type`s (an empty text
// for an attachment without one): "image" when any is an image, else
// "media" when any is a video, gifv or audio, else nothing.
std::optional<std::string> get_media_type_for_earcon(const std::vector<std::string>& attachment_types);
// The same for a list of attachment maps with a "type" key.
std::optional<std::string> get_media_type_for_earcon(const ojson& attachments);
// The same for a post's own attachments.
std::optional<std::string> get_media_type_for_earcon(const std::vector<UniversalMedia>& attachments);
std::optional<std::string> get_media_type_for_earcon(const UniversalStatus& post);

// The interface-sound volume a tenth up or down: below 1.0 (up) or above
// 0.0 (down), the step is taken, rounded to one decimal and held within
// 0.0 to 1.0; at the end of the range, nothing.
std::optional<double> stepped_pack_volume(double volume, bool up);

// The output devices as (number, name), numbered from 1; never empty.
std::vector<OutputDevice> get_output_devices();

// (Re)opens the output on device `device`, on device 1 when that fails,
// and runs without sound when both fail.
void init_audio_output(int device = 1);
// The same on a thread of its own, so start-up does not wait for the sound
// system: returns at once. Openings asked for this way are done one after
// another in the order asked, and every call of this module (a sound
// played, the device list) waits for those asked before it.
void open_audio_output_in_background(int device = 1);

// How many interface sounds are still sounding.
std::size_t playing_count();

namespace detail {
// The text with every byte that is not part of valid UTF-8 replaced by
// U+FFFD (device names come from drivers).
std::string valid_utf8(std::string_view in);
// Tests only: stops every sound and lets go of SDL, so a test can open the
// output again under another SDL audio driver.
void shutdown_audio_for_tests();
// How many files have been decoded so far, and the size of the decoded
// samples kept.
std::uint64_t decode_count();
std::size_t cached_sound_bytes();
// Tests only: keeps at most `bytes` of decoded samples (0: the normal
// bound), starting empty.
void set_sound_cache_limit_for_tests(std::size_t bytes);
// Tests only: runs `step` on the playing thread just before a file is
// decoded (empty: nothing).
void set_before_decode_for_tests(std::function<void()> step);
// Tests only: runs `step` on a background opening's thread before it opens
// (empty: nothing); and how many times the output has been opened.
void set_before_open_for_tests(std::function<void()> step);
std::uint64_t open_count();
}  // namespace detail

}  // namespace quelto::sound

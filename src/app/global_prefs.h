#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/config.h"

namespace quelto {

// Every global preference with its default, in the order they are first
// written to config.json. `media_volume` takes its default from the older
// key `volume` when the store has it (see apply_global_defaults).
const std::vector<std::pair<std::string, ojson>>& global_pref_defaults();

// Gives every global preference its default when the store lacks it and
// raises `accounts` to 1 when it is 0 or less. The store is saved once.
void apply_global_defaults(Config& prefs);

}  // namespace quelto

#pragma once

#include <string>
#include <string_view>

namespace quelto {

// The form two texts are compared in when letter case does not count, for
// every script: Unicode's full case folding ("ÉCOLE" and "école",
// "ΣΟΦΙΑ" and "σοφια", "STRASSE" and "straße" fold alike), with accents
// composed so that a decomposed "é" matches a composed one. Text that is
// not valid UTF-8 has its ASCII letters lowered and stays as it is
// otherwise.
std::string fold_case(std::string_view text);

}  // namespace quelto

#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace quelto::test {

// An image file made by ImageMagick's convert from its arguments (a size,
// a colour, the output with its format prefix), read back as bytes.
inline std::string make_image(const std::filesystem::path& folder, const std::string& arguments,
                              const std::string& file_name) {
  const std::filesystem::path out = folder / file_name;
  const std::string command = "convert " + arguments + " '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return read_file(out);
}

}  // namespace quelto::test

#include "app/instance_url.h"

namespace quelto {

bool is_valid_instance_url(const std::string& url) {
  if (url.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return false;
  std::string rest = url;
  if (rest.rfind("https://", 0) == 0)
    rest = rest.substr(8);
  else if (rest.rfind("http://", 0) == 0)
    rest = rest.substr(7);
  if (rest.empty()) return false;
  return rest.find('.') != std::string::npos || rest.rfind("localhost", 0) == 0;
}

}  // namespace quelto

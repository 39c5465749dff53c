#include "models/network_object.h"

namespace quelto {

const nlohmann::json* NetworkObject::member(std::string_view name) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(name);
  return it == value_.end() ? nullptr : &*it;
}

}  // namespace quelto

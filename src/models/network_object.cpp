#include "models/network_object.h"

namespace quelto {

const nlohmann::json* NetworkObject::member(std::string_view name) const {
  if (!node_ || !node_->is_object()) return nullptr;
  auto it = node_->find(name);
  return it == node_->end() ? nullptr : &*it;
}

const nlohmann::json& NetworkObject::json() const {
  static const nlohmann::json kNullValue;
  return node_ ? *node_ : kNullValue;
}

NetworkObject NetworkObject::child(std::string_view name) const {
  const nlohmann::json* m = member(name);
  return m ? NetworkObject(root_, m) : NetworkObject();
}

}  // namespace quelto

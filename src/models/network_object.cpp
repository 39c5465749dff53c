/*
 * Packs a JSON tree into one tagged byte buffer and decodes values from it only when read. Packer
 * walks the tree depth first into a per-thread scratch string. It writes a zero byte length for
 * each list or object and patches it once the items are written. finish then copies the result
 * into a shared buffer. packed_length, key_at and unpack read the same layout. NetworkObject holds
 * the shared buffer plus the offset of its own value, so find reaches a member by hopping over
 * siblings using their stored lengths.
 */
#include "models/network_object.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace quelto {

namespace {

// The packed form. Every value begins with a tag byte:
//   null, false, true                      the tag alone
//   int32                                  4 bytes
//   int64, uint64, double                  8 bytes
//   short text                             1 length byte, the bytes
//   long text                              4 length bytes, the bytes
//   list                                   4 bytes count, 4 bytes length of the items, the items
//   object                                 4 bytes count, 4 bytes length of the members, the members
// A member is its key (1 length byte, or 255 and 4 length bytes, then the
// bytes) followed by its value. Numbers are in the machine's byte order:
// the form is never written anywhere.
enum Tag : unsigned char {
  tag_null,
  tag_false,
  tag_true,
  tag_int32,
  tag_int64,
  tag_uint64,
  tag_double,
  tag_short_text,
  tag_long_text,
  tag_list,
  tag_object,
};

// Key lengths 0 to 254 take one byte; 255 marks a 4-byte length after it, so a 300-byte key is
// written as 255, then the length 300, then the bytes.
constexpr unsigned char kLongKey = 255;

class Packer {
 public:
  // Packs into this thread's scratch buffer, which keeps its capacity from
  // one answer to the next.
  explicit Packer(std::vector<std::pair<const nlohmann::json*, std::uint32_t>>* nodes)
      : out_(scratch()), nodes_(nodes) {
    // The scratch buffer still holds the previous packing; clearing it starts empty but keeps the
    // capacity, which is also why finish must run before another Packer is made on this thread.
    out_.clear();
  }

  void pack(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
      case Type::null:
      // Discarded and binary values have no packed form and read back as null.
      case Type::discarded:
      case Type::binary:
        out_.push_back(char(tag_null));
        return;
      case Type::boolean:
        out_.push_back(char(value.get<bool>() ? tag_true : tag_false));
        return;
      case Type::number_integer: {
        const auto n = value.get<std::int64_t>();
        // The smallest form that holds the number: 5 packs as tag_int32 and four bytes, 3000000000
        // as tag_int64 and eight; unpack widens both to int64, so readers cannot tell which was
        // used.
        if (n >= INT32_MIN && n <= INT32_MAX) {
          out_.push_back(char(tag_int32));
          put(static_cast<std::int32_t>(n));
        } else {
          out_.push_back(char(tag_int64));
          put(n);
        }
        return;
      }
      case Type::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        // Packed as a signed number wherever one holds it, so that equal
        // numbers pack equally.
        if (n <= INT32_MAX) {
          out_.push_back(char(tag_int32));
          put(static_cast<std::int32_t>(n));
        } else if (n <= static_cast<std::uint64_t>(INT64_MAX)) {
          out_.push_back(char(tag_int64));
          put(static_cast<std::int64_t>(n));
        } else {
          out_.push_back(char(tag_uint64));
          put(n);
        }
        return;
      }
      case Type::number_float:
        out_.push_back(char(tag_double));
        put(value.get<double>());
        return;
      case Type::string: {
        const auto& text = value.get_ref<const std::string&>();
        // Up to 255 bytes the length fits one byte, for 2 bytes of header; a 300-byte text takes
        // tag_long_text and a 4-byte length, for 5 bytes.
        if (text.size() < 256) {
          out_.push_back(char(tag_short_text));
          out_.push_back(char(static_cast<unsigned char>(text.size())));
        } else {
          out_.push_back(char(tag_long_text));
          put(length_of(text.size()));
        }
        out_ += text;
        return;
      }
      case Type::array:
      case Type::object: {
        // The offset recorded is that of the tag byte, taken before anything of this container is
        // written, so PackedTree::view can start a NetworkObject there.
        if (nodes_) nodes_->emplace_back(&value, length_of(out_.size()));
        const bool object = value.is_object();
        out_.push_back(char(object ? tag_object : tag_list));
        put(length_of(value.size()));
        // The byte length of the items is unknown until they are packed, so a zero is written here
        // and overwritten at the end; the count is already known.
        const std::size_t length_at = out_.size();
        put(std::uint32_t{0});
        const std::size_t start = out_.size();
        if (object) {
          // Members are written in the object's own order, which for nlohmann::json is key order;
          // the byte comparison in operator== and the end-hinted insert in unpack rely on it.
          for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
            if (key.size() < kLongKey) {
              out_.push_back(char(static_cast<unsigned char>(key.size())));
            } else {
              out_.push_back(char(kLongKey));
              put(length_of(key.size()));
            }
            out_ += key;
            pack(member);
          }
        } else {
          for (const auto& item : value.get_ref<const nlohmann::json::array_t&>()) pack(item);
        }
        // The stored length leaves out the 9-byte header, which packed_length adds back.
        const std::uint32_t length = length_of(out_.size() - start);
        std::memcpy(out_.data() + length_at, &length, sizeof length);
        return;
      }
    }
  }

  std::shared_ptr<const char[]> finish() {
    auto bytes = std::make_shared<char[]>(out_.size());
    std::memcpy(bytes.get(), out_.data(), out_.size());
    return bytes;
  }

 private:
  template <class T>
  void put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out_.append(raw, sizeof(T));
  }
  // Every length and offset in the form is 32 bits, so anything larger throws std::length_error
  // rather than wrapping.
  static std::uint32_t length_of(std::size_t size) {
    if (size > UINT32_MAX) throw std::length_error("A network object too large to keep");
    return static_cast<std::uint32_t>(size);
  }

  static std::string& scratch() {
    thread_local std::string buffer;
    return buffer;
  }

  std::string& out_;
  std::vector<std::pair<const nlohmann::json*, std::uint32_t>>* nodes_;
};

template <class T>
T get(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// The bytes a value at `at` takes.
std::size_t packed_length(const char* at) {
  // Null, false and true are the tag alone, hence the default of 1; a short text "abc" takes 2 + 3
  // = 5 bytes, and a list or object takes 9 plus its stored item length.
  switch (static_cast<unsigned char>(*at)) {
    case tag_int32:
      return 1 + 4;
    case tag_int64:
    case tag_uint64:
    case tag_double:
      return 1 + 8;
    case tag_short_text:
      return 2 + static_cast<unsigned char>(at[1]);
    case tag_long_text:
      return 5 + get<std::uint32_t>(at + 1);
    case tag_list:
    case tag_object:
      return 9 + get<std::uint32_t>(at + 5);
    default:
      return 1;
  }
}

// A member's key at `at`: the key and where its value begins.
std::pair<std::string_view, const char*> key_at(const char* at) {
  const auto length = static_cast<unsigned char>(*at);
  if (length < kLongKey) return {std::string_view(at + 1, length), at + 1 + length};
  const auto long_length = get<std::uint32_t>(at + 1);
  return {std::string_view(at + 5, long_length), at + 5 + long_length};
}

nlohmann::json unpack(const char* at) {
  switch (static_cast<unsigned char>(*at)) {
    case tag_false:
      return false;
    case tag_true:
      return true;
    case tag_int32:
      return static_cast<std::int64_t>(get<std::int32_t>(at + 1));
    case tag_int64:
      return get<std::int64_t>(at + 1);
    case tag_uint64:
      return get<std::uint64_t>(at + 1);
    case tag_double:
      return get<double>(at + 1);
    case tag_short_text:
      return std::string(at + 2, static_cast<unsigned char>(at[1]));
    case tag_long_text:
      return std::string(at + 5, get<std::uint32_t>(at + 1));
    case tag_list: {
      const auto count = get<std::uint32_t>(at + 1);
      nlohmann::json list = nlohmann::json::array();
      list.get_ref<nlohmann::json::array_t&>().reserve(count);
      const char* item = at + 9;
      for (std::uint32_t i = 0; i < count; ++i) {
        list.push_back(unpack(item));
        item += packed_length(item);
      }
      return list;
    }
    case tag_object: {
      const auto count = get<std::uint32_t>(at + 1);
      nlohmann::json object = nlohmann::json::object();
      auto& members = object.get_ref<nlohmann::json::object_t&>();
      const char* entry = at + 9;
      for (std::uint32_t i = 0; i < count; ++i) {
        auto [key, value] = key_at(entry);
        // Members come out in packed key order, so each one belongs at the end, and the hint makes
        // the insert cheap.
        members.emplace_hint(members.end(), std::string(key), unpack(value));
        entry = value + packed_length(value);
      }
      return object;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// A null value keeps no buffer at all; is_null and json treat that the same as a packed null.
NetworkObject::NetworkObject(const nlohmann::json& value) {
  if (value.is_null()) return;
  Packer packer(nullptr);
  packer.pack(value);
  bytes_ = packer.finish();
}

bool NetworkObject::is_null() const {
  return !bytes_ || static_cast<unsigned char>(bytes_[offset_]) == tag_null;
}

bool NetworkObject::is_object() const {
  return bytes_ && static_cast<unsigned char>(bytes_[offset_]) == tag_object;
}

// A linear scan that compares each member's key and then skips its value with packed_length. The
// offset returned counts from the start of the whole buffer, not from this object, as the private
// constructor and unpack expect.
std::optional<std::uint32_t> NetworkObject::find(std::string_view name) const {
  if (!is_object()) return std::nullopt;
  const char* base = bytes_.get();
  const char* at = base + offset_;
  const auto count = get<std::uint32_t>(at + 1);
  const char* entry = at + 9;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto [key, value] = key_at(entry);
    if (key == name) return static_cast<std::uint32_t>(value - base);
    entry = value + packed_length(value);
  }
  return std::nullopt;
}

std::optional<nlohmann::json> NetworkObject::member(std::string_view name) const {
  auto at = find(name);
  if (!at) return std::nullopt;
  return unpack(bytes_.get() + *at);
}

bool NetworkObject::has_member(std::string_view name) const {
  return find(name).has_value();
}

NetworkObject NetworkObject::child(std::string_view name) const {
  auto at = find(name);
  // The child shares the parent's buffer through the private constructor; an absent member gives a
  // null object with no buffer.
  return at ? NetworkObject(bytes_, *at) : NetworkObject();
}

nlohmann::json NetworkObject::json() const {
  return bytes_ ? unpack(bytes_.get() + offset_) : nlohmann::json();
}

std::size_t NetworkObject::packed_size() const {
  return bytes_ ? packed_length(bytes_.get() + offset_) : 0;
}

bool NetworkObject::operator==(const NetworkObject& other) const {
  // A default object and one that packed a null compare equal; a null never equals a non-null.
  if (is_null() || other.is_null()) return is_null() == other.is_null();
  // Equal trees pack to equal bytes: object members are packed in key order.
  const std::size_t length = packed_size();
  return length == other.packed_size() &&
         std::memcmp(bytes_.get() + offset_, other.bytes_.get() + other.offset_, length) == 0;
}

PackedTree::PackedTree(const nlohmann::json& root) {
  nodes_.reserve(32);
  Packer packer(&nodes_);
  packer.pack(root);
  bytes_ = packer.finish();
}

// Matches by address only, so an equal copy of a node finds nothing; the search is linear over
// every container packed.
NetworkObject PackedTree::view(const nlohmann::json& node) const {
  for (const auto& [packed, offset] : nodes_)
    if (packed == &node) return NetworkObject(bytes_, offset);
  return NetworkObject();
}

}  // namespace quelto

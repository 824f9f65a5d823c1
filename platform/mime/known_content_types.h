// Content types parsed by an earlier reading of the same octets (the structure scan that reads
// the plaintext as it is decrypted), by the address at which each entity's content starts: the
// entities read from those octets afterwards take their parse from here instead of parsing the
// same header again.
#pragma once

#include "platform/mime/content_type.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace platform::mime {

// Each distinct text is held parsed once, however many entities have it: a hundred thousand
// parts of one type cost a pointer each, not a parse each.
class KnownContentTypes {
  public:
    void add(const std::uint8_t* contentStart, const ParsedContentType& type) {
        auto interned = parses_.try_emplace(type.text(), type).first;
        types_.insert_or_assign(contentStart, &interned->second);
    }

    // The parse for the entity whose content starts there, or none.
    const ParsedContentType* find(const std::uint8_t* contentStart) const {
        auto found = types_.find(contentStart);
        return found != types_.end() ? found->second : nullptr;
    }

  private:
    std::unordered_map<std::string, ParsedContentType> parses_;  // nodes: stable addresses
    std::unordered_map<const std::uint8_t*, const ParsedContentType*> types_;
};

}  // namespace platform::mime

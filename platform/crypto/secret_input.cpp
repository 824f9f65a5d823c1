#include "platform/crypto/secret_input.h"

#include <cstring>

namespace platform::crypto {

SecretBytes readAllSecret(io::InputStream& in, std::size_t capacity, std::size_t* size) {
    SecretBytes buf(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == buf.size()) {
            // SecretBytes never reallocates: grow by copying into a larger one, the old one
            // being wiped when it is released.
            SecretBytes bigger(buf.size() * 2);
            std::memcpy(bigger.data(), buf.data(), used);
            buf.swap(bigger);
        }
        std::size_t n = in.read(buf.span().subspan(used));
        if (n == 0) {
            break;
        }
        used += n;
    }
    *size = used;
    return buf;
}

}  // namespace platform::crypto

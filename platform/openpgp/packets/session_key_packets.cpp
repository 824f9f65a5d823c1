#include "platform/openpgp/packets/session_key_packets.h"

#include "platform/openpgp/body_cursor.h"

namespace platform::openpgp {

PublicKeyEntry parsePublicKeyEntry(std::span<const std::uint8_t> body) {
    BodyCursor c(body);
    PublicKeyEntry e;
    e.version = c.u8();
    e.keyId = c.be64();
    e.algorithm = c.u8();
    switch (e.algorithm) {
        case 1:
        case 2:
            e.mpis.push_back(c.mpi());
            break;
        case 16:
        case 20:
            e.mpis.push_back(c.mpi());
            e.mpis.push_back(c.mpi());
            break;
        default: {
            auto rest = c.rest();
            e.raw.assign(rest.begin(), rest.end());
            break;
        }
    }
    return e;
}

SymmetricKeyEntry parseSymmetricKeyEntry(std::span<const std::uint8_t> body) {
    return SymmetricKeyEntry{std::vector<std::uint8_t>(body.begin(), body.end())};
}

}  // namespace platform::openpgp

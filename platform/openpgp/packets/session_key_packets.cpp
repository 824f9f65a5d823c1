#include "platform/openpgp/packets/session_key_packets.h"

#include "platform/openpgp/body_cursor.h"
#include "platform/openpgp/public_key_algorithms.h"

namespace platform::openpgp {

namespace {

std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> octets) {
    return {octets.begin(), octets.end()};
}

std::uint64_t bigEndian64(std::span<const std::uint8_t> octets) {
    std::uint64_t v = 0;
    for (std::uint8_t octet : octets) {
        v = (v << 8) | octet;
    }
    return v;
}

// §5.1: a v4 key is named by the low 64 bits of its fingerprint, later versions by the first.
std::uint64_t keyIdOf(std::uint8_t keyVersion, std::span<const std::uint8_t> fingerprint) {
    if (fingerprint.size() < 8) {
        return 0;
    }
    return bigEndian64(keyVersion == 4 ? fingerprint.last(8) : fingerprint.first(8));
}

void readRecipient(BodyCursor& c, PublicKeyEntry& e) {
    if (e.version != 6) {
        e.keyId = c.be64();
        return;
    }
    BodyCursor recipient(c.bytes(c.u8()));
    if (recipient.atEnd()) {
        return;  // the anonymous recipient
    }
    e.keyVersion = recipient.u8();
    e.fingerprint = copyOf(recipient.rest());
    e.keyId = keyIdOf(e.keyVersion, e.fingerprint);
}

// ECDH (§5.1.4): the ephemeral point as an MPI, then the wrapped key with a length octet.
// False, with nothing taken, when the fields do not fit.
bool readEcdhFields(std::span<const std::uint8_t> fields, PublicKeyEntry& e) {
    if (fields.size() < 2) {
        return false;
    }
    std::size_t pointLength = ((std::size_t{fields[0]} << 8 | fields[1]) + 7) / 8;
    std::size_t wrappedAt = 2 + pointLength + 1;
    if (fields.size() < wrappedAt || fields.size() - wrappedAt < fields[wrappedAt - 1]) {
        return false;
    }
    e.ephemeral = copyOf(fields.subspan(2, pointLength));
    e.wrappedKey = copyOf(fields.subspan(wrappedAt, fields[wrappedAt - 1]));
    return true;
}

// X25519 and X448 (§5.1.6, §5.1.7): the ephemeral key, then a count of the octets that follow:
// in v3 the cipher octet and the wrapped key, in v6 the wrapped key alone. False, with nothing
// taken, when the fields do not fit.
bool readNativeFields(std::span<const std::uint8_t> fields,
                      std::size_t ephemeralLength,
                      PublicKeyEntry& e) {
    if (fields.size() <= ephemeralLength) {
        return false;
    }
    std::size_t count = fields[ephemeralLength];
    std::span<const std::uint8_t> rest = fields.subspan(ephemeralLength + 1);
    bool withCipher = e.version != 6;
    if (rest.size() < count || (withCipher && count == 0)) {
        return false;
    }
    e.ephemeral = copyOf(fields.first(ephemeralLength));
    if (withCipher) {
        e.clearCipher = fromWire<SymmetricAlgorithm>(rest[0]);
    }
    e.wrappedKey = copyOf(rest.subspan(withCipher ? 1 : 0, withCipher ? count - 1 : count));
    return true;
}

// The fields of the elliptic-curve algorithms. An entry whose fields do not fit keeps them raw,
// like one of an unknown algorithm: it may name another recipient's key, and only opening it
// (it is then the user's) fails.
void readCurveFields(BodyCursor& c, const PublicKeyAlgorithmTraits& traits, PublicKeyEntry& e) {
    std::span<const std::uint8_t> fields = c.rest();
    bool read = traits.sessionKeyFields == SessionKeyFields::Ecdh
                    ? readEcdhFields(fields, e)
                    : readNativeFields(fields, traits.nativeLength, e);
    if (!read) {
        e.raw = copyOf(fields);
    }
}

}  // namespace

PublicKeyEntry parsePublicKeyEntry(std::span<const std::uint8_t> body) {
    BodyCursor c(body);
    PublicKeyEntry e;
    e.version = c.u8();
    readRecipient(c, e);
    e.algorithm = fromWire<PublicKeyAlgorithm>(c.u8());
    const PublicKeyAlgorithmTraits* traits = traitsOf(e.algorithm);
    switch (traits != nullptr ? traits->sessionKeyFields : SessionKeyFields::None) {
        case SessionKeyFields::Rsa:
            e.mpis.push_back(c.mpi());
            break;
        case SessionKeyFields::Elgamal:
            e.mpis.push_back(c.mpi());
            e.mpis.push_back(c.mpi());
            break;
        case SessionKeyFields::Ecdh:
        case SessionKeyFields::Native:
            readCurveFields(c, *traits, e);
            break;
        case SessionKeyFields::None:
            e.raw = copyOf(c.rest());
            break;
    }
    return e;
}

SymmetricKeyEntry parseSymmetricKeyEntry(std::span<const std::uint8_t> body) {
    return SymmetricKeyEntry{std::vector<std::uint8_t>(body.begin(), body.end())};
}

}  // namespace platform::openpgp

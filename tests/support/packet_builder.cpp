#include "support/packet_builder.h"

namespace test {

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& octets) {
    return std::string(octets.begin(), octets.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

namespace {

void putBigEndian(Bytes& out, std::uint64_t v, int octets) {
    for (int i = octets - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

}  // namespace

Bytes packet(std::uint8_t tag, const Bytes& body, Framing framing) {
    Bytes out;
    std::size_t n = body.size();
    auto old = [&](int type) {
        out.push_back(static_cast<std::uint8_t>(0x80 | (tag << 2) | type));
    };
    switch (framing) {
        case Framing::Old1:
            old(0);
            putBigEndian(out, n, 1);
            break;
        case Framing::Old2:
            old(1);
            putBigEndian(out, n, 2);
            break;
        case Framing::Old4:
            old(2);
            putBigEndian(out, n, 4);
            break;
        case Framing::OldIndeterminate:
            old(3);
            break;
        case Framing::New1:
            out.push_back(static_cast<std::uint8_t>(0xC0 | tag));
            out.push_back(static_cast<std::uint8_t>(n));
            break;
        case Framing::New2:
            out.push_back(static_cast<std::uint8_t>(0xC0 | tag));
            out.push_back(static_cast<std::uint8_t>(((n - 192) >> 8) + 192));
            out.push_back(static_cast<std::uint8_t>(n - 192));
            break;
        case Framing::New5:
            out.push_back(static_cast<std::uint8_t>(0xC0 | tag));
            out.push_back(0xFF);
            putBigEndian(out, n, 4);
            break;
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes partialPacket(std::uint8_t tag, const Bytes& body, std::initializer_list<int> exponents) {
    Bytes out = {static_cast<std::uint8_t>(0xC0 | tag)};
    std::size_t pos = 0;
    for (int e : exponents) {
        std::size_t chunk = std::size_t{1} << e;
        out.push_back(static_cast<std::uint8_t>(0xE0 | e));
        out.insert(out.end(),
                   body.begin() + static_cast<std::ptrdiff_t>(pos),
                   body.begin() + static_cast<std::ptrdiff_t>(pos + chunk));
        pos += chunk;
    }
    out.push_back(0xFF);
    putBigEndian(out, body.size() - pos, 4);
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(pos), body.end());
    return out;
}

Bytes chunkedPacket(std::uint8_t tag, const Bytes& body, int exponent) {
    const std::size_t chunk = std::size_t{1} << exponent;
    Bytes out = {static_cast<std::uint8_t>(0xC0 | tag)};
    out.reserve(body.size() + body.size() / chunk + 6);
    std::size_t pos = 0;
    for (; body.size() - pos > chunk; pos += chunk) {
        out.push_back(static_cast<std::uint8_t>(0xE0 | exponent));
        out.insert(out.end(),
                   body.begin() + static_cast<std::ptrdiff_t>(pos),
                   body.begin() + static_cast<std::ptrdiff_t>(pos + chunk));
    }
    out.push_back(0xFF);
    putBigEndian(out, body.size() - pos, 4);
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(pos), body.end());
    return out;
}

Bytes mpi(const Bytes& magnitude) {
    std::size_t start = 0;
    while (start < magnitude.size() && magnitude[start] == 0) {
        ++start;
    }
    std::size_t bits = 0;
    if (start < magnitude.size()) {
        int top = magnitude[start];
        int topBits = 0;
        while (top != 0) {
            ++topBits;
            top >>= 1;
        }
        bits = (magnitude.size() - start - 1) * 8 + static_cast<std::size_t>(topBits);
    }
    Bytes out;
    putBigEndian(out, bits, 2);
    out.insert(out.end(), magnitude.begin() + static_cast<std::ptrdiff_t>(start), magnitude.end());
    return out;
}

Bytes literalBody(const Bytes& content, char format, std::string_view name, std::uint32_t date) {
    Bytes out;
    out.reserve(6 + name.size() + content.size());
    out.push_back(static_cast<std::uint8_t>(format));
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    putBigEndian(out, date, 4);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes literalPacket(const Bytes& content, Framing framing) {
    return packet(11, literalBody(content), framing);
}

Bytes markerPacket() {
    return packet(10, bytes("PGP"), Framing::Old1);
}

Bytes compressedPacket(std::uint8_t algorithm, const Bytes& compressed, Framing framing) {
    Bytes body = {algorithm};
    body.insert(body.end(), compressed.begin(), compressed.end());
    return packet(8, body, framing);
}

Bytes onePassPacket(std::uint8_t hashAlgorithm,
                    std::uint8_t publicKeyAlgorithm,
                    std::uint64_t keyId,
                    bool last) {
    Bytes body = {3, 0x00, hashAlgorithm, publicKeyAlgorithm};
    putBigEndian(body, keyId, 8);
    body.push_back(last ? 1 : 0);
    return packet(4, body, Framing::Old1);
}

Bytes subpacket(std::uint8_t type, const Bytes& data) {
    Bytes out;
    std::size_t n = data.size() + 1;
    if (n < 192) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 8384) {
        out.push_back(static_cast<std::uint8_t>(((n - 192) >> 8) + 192));
        out.push_back(static_cast<std::uint8_t>(n - 192));
    } else {
        out.push_back(0xFF);
        putBigEndian(out, n, 4);
    }
    out.push_back(type);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes signatureV4Body(std::uint8_t type,
                      std::uint8_t publicKeyAlgorithm,
                      std::uint8_t hashAlgorithm,
                      const Bytes& hashed,
                      const Bytes& unhashed,
                      const Bytes& values) {
    Bytes out = {4, type, publicKeyAlgorithm, hashAlgorithm};
    putBigEndian(out, hashed.size(), 2);
    out.insert(out.end(), hashed.begin(), hashed.end());
    putBigEndian(out, unhashed.size(), 2);
    out.insert(out.end(), unhashed.begin(), unhashed.end());
    out.push_back(0xAB);  // left 16 bits of the hash
    out.push_back(0xCD);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

Bytes signatureV3Body(std::uint8_t type,
                      std::uint8_t publicKeyAlgorithm,
                      std::uint8_t hashAlgorithm,
                      std::uint64_t keyId,
                      const Bytes& values,
                      std::uint8_t version) {
    Bytes out = {version, 5, type};
    putBigEndian(out, 0x5F000000, 4);
    putBigEndian(out, keyId, 8);
    out.push_back(publicKeyAlgorithm);
    out.push_back(hashAlgorithm);
    out.push_back(0xAB);
    out.push_back(0xCD);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

Bytes signaturePacket(const Bytes& body, Framing framing) {
    return packet(2, body, framing);
}

Bytes pkeskBody(std::uint64_t keyId,
                std::uint8_t algorithm,
                const Bytes& rest,
                std::uint8_t version) {
    Bytes out = {version};
    putBigEndian(out, keyId, 8);
    out.push_back(algorithm);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes publicKeyV4Body(std::uint8_t algorithm, const Bytes& publicFields, std::uint32_t created) {
    Bytes out = {4};
    putBigEndian(out, created, 4);
    out.push_back(algorithm);
    out.insert(out.end(), publicFields.begin(), publicFields.end());
    return out;
}

Bytes unprotectedRsaSecretKeyBody(std::uint8_t seed) {
    Bytes n(128, seed);
    n[0] = 0xC1;
    Bytes pub = publicKeyV4Body(1, concat({mpi(n), mpi({0x01, 0x00, 0x01})}));
    Bytes secret = concat({{0x00},
                           mpi(Bytes(128, 0x33)),
                           mpi(Bytes(64, 0x44)),
                           mpi(Bytes(64, 0x55)),
                           mpi(Bytes(64, 0x66)),
                           {0x12, 0x34}});
    return concat({pub, secret});
}

std::uint32_t crc24(const Bytes& data) {
    std::uint32_t crc = 0xB704CE;
    for (std::uint8_t b : data) {
        crc ^= std::uint32_t{b} << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if ((crc & 0x1000000) != 0) {
                crc ^= 0x1864CFB;
            }
        }
    }
    return crc & 0xFFFFFF;
}

std::string base64(const Bytes& data) {
    static const char* kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        std::size_t n = data.size() - i;
        if (n > 1) {
            v |= std::uint32_t{data[i + 1]} << 8;
        }
        if (n > 2) {
            v |= data[i + 2];
        }
        out += kChars[v >> 18];
        out += kChars[(v >> 12) & 63];
        out += n > 1 ? kChars[(v >> 6) & 63] : '=';
        out += n > 2 ? kChars[v & 63] : '=';
    }
    return out;
}

std::string armor(const Bytes& data, const ArmorOptions& o) {
    std::string out = o.headerLine + o.lineEnd;
    for (const std::string& h : o.headers) {
        out += h + o.lineEnd;
    }
    out += o.lineEnd;
    std::string b64 = base64(data);
    for (std::size_t i = 0; i < b64.size(); i += o.lineChars) {
        out += b64.substr(i, o.lineChars) + o.lineEnd;
    }
    if (o.withCrc) {
        std::uint32_t crc = crc24(data);
        if (!o.rightCrc) {
            crc ^= 1;
        }
        Bytes c = {static_cast<std::uint8_t>(crc >> 16),
                   static_cast<std::uint8_t>(crc >> 8),
                   static_cast<std::uint8_t>(crc)};
        out += "=" + base64(c) + o.lineEnd;
    }
    if (o.withTail) {
        std::string tail = o.headerLine;
        std::size_t at = tail.find("BEGIN");
        if (at != std::string::npos) {
            tail.replace(at, 5, "END");
        }
        out += tail + o.lineEnd;
    }
    return out;
}

}  // namespace test

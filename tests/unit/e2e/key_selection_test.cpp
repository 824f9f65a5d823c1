// Key selection over crafted encrypted-data lists: which entry and which secret key open the
// message, what is passed over, and what a named key's failure reports.
#include "platform/io/memory_input.h"
#include "platform/openpgp/keyring.h"
#include "support/message_builder.h"

#include <gtest/gtest.h>

namespace {

using test::Bytes;
using test::concat;

const Bytes kEntity = test::bytes("Content-Type: text/plain\r\n\r\nhello\r\n");

std::string decryptedOutput() {
    return std::string(test::kDefaultHeaders) +
           "Content-Type: text/plain; charset=us-ascii\r\n"
           "Content-Transfer-Encoding: 7bit\r\n\r\nhello\r\n";
}

Bytes data() {
    return test::seipdPacket(7, test::sessionKey(), test::literalPacket(kEntity));
}

Bytes entry(const Bytes& keyring, std::uint64_t encryptTo, std::uint64_t named) {
    return test::rsaPkesk(keyring, encryptTo, named, test::sessionData(7, test::sessionKey()));
}

enum class Outcome { Decrypts, Declines, Fails };

struct Case {
    std::string name;
    Bytes keyring;
    Bytes packets;
    Outcome outcome;
    std::string report;         // the one stderr line of a failure, without its line end
    bool reportPrefix = false;  // report is only the start of the line
};

TEST(KeySelection, ChoosesTheKeyThatOpens) {
    const Bytes& rsa = test::rsaRing();
    const std::vector<std::uint64_t> ids = test::keyIds(rsa);  // sign primary, encr, sign
    const std::uint64_t primary = ids.at(0), subkey = ids.at(1), signing = ids.at(2);
    const Bytes eccRsa = test::filterKeyring("ecc-rsa.gpg");
    const std::uint64_t ecdh = test::keyIds(test::rings(eccRsa).at(0)).at(1);
    const Bytes stub = test::filterKeyring("stub-rsa.gpg");
    const Bytes locked = test::filterKeyring("locked-rsa.gpg");
    const Bytes lockedRing = test::rings(locked).at(0);
    const std::uint64_t lockedSubkey = test::keyIds(lockedRing).at(1);
    const std::uint64_t nobody = 0x1122334455667788ULL;

    // The RSA ring cut before its first subkey: the same primary key ID without the subkeys.
    Bytes primaryOnly;
    for (const Bytes& packet : test::splitPackets(rsa)) {
        if (test::packetTag(packet) == 7) {
            break;
        }
        primaryOnly.insert(primaryOnly.end(), packet.begin(), packet.end());
    }
    // The RSA ring without its signing subkey: two keys that can open a session key, so that
    // 32 wildcard entries take 64 trials, the most there may be.
    Bytes twoKeys;
    int subkeys = 0;
    for (const Bytes& packet : test::splitPackets(rsa)) {
        if (test::packetTag(packet) == 7 && ++subkeys == 2) {
            break;
        }
        twoKeys.insert(twoKeys.end(), packet.begin(), packet.end());
    }
    // Unknown public-key algorithm 35 (an ML-KEM composite): kept unparsed as an entry.
    auto algorithm35 = [](std::uint64_t named) {
        return test::packet(1, test::pkeskBody(named, 35, {1, 2, 3, 4}), test::Framing::Old1);
    };
    const Bytes x25519Entry =
        test::packet(1, test::pkeskBody(subkey, 25, concat({Bytes(32, 9), {25, 9}, Bytes(24, 7)})));
    const Bytes ecdhEntry =
        test::packet(1,
                     test::pkeskBody(ecdh, 18, concat({test::mpi({0x04, 1, 2, 3}), {3, 1, 2, 3}})),
                     test::Framing::Old1);

    // Wildcard ECDH entries that get past the curve arithmetic and fail behind it: the ECDH
    // subkey's own public point as the ephemeral point, then a wrapped key that fails its
    // integrity check; and a point off the curve.
    platform::io::MemoryInput eccInput(eccRsa);
    const Bytes ecdhPoint = platform::openpgp::SecretKeyRingCollection::read(eccInput)
                                .rings()
                                .at(0)
                                .secretKeys()
                                .at(1)
                                .point;
    const Bytes wrongWrap = test::packet(
        1, test::pkeskBody(0, 18, concat({test::mpi(ecdhPoint), {24}, Bytes(24, 0x5A)})));
    Bytes offCurvePoint = ecdhPoint;
    offCurvePoint.back() ^= 1;
    const Bytes offCurve = test::packet(
        1, test::pkeskBody(0, 18, concat({test::mpi(offCurvePoint), {24}, Bytes(24, 0x5A)})));

    // The RSA ring with its encryption subkey relabelled RSA sign-only (algorithm 3, the octet
    // after the version and the creation time): the same private values, which would open the
    // entry, but an algorithm that encrypts nothing.
    Bytes signOnlySubkey;
    for (Bytes packet : test::splitPackets(rsa)) {
        if (test::packetTag(packet) == 7 && signOnlySubkey.size() < rsa.size() / 2) {
            std::size_t header = (packet[0] & 0x40) == 0 ? 1 + (1u << (packet[0] & 0x03))
                                 : packet[1] < 192       ? 2
                                 : packet[1] < 224       ? 3
                                                         : 6;
            packet.at(header + 5) = 3;
        }
        signOnlySubkey.insert(signOnlySubkey.end(), packet.begin(), packet.end());
    }
    // Wildcard entries that the user's key does not open, each costing it an RSA decryption.
    auto junkWildcards = [&](int count) {
        Bytes junk;
        for (int i = 0; i < count; ++i) {
            Bytes one = entry(lockedRing, lockedSubkey, 0);
            junk.insert(junk.end(), one.begin(), one.end());
        }
        return junk;
    };

    const std::vector<Case> cases = {
        {"31 wildcard entries nobody opens, then the user's: within the budgets",
         twoKeys,
         concat({junkWildcards(31), entry(rsa, subkey, 0), data()}),
         Outcome::Decrypts,
         ""},
        {"32 wildcard entries nobody opens, then the user's: past the entry budget",
         twoKeys,
         concat({junkWildcards(32), entry(rsa, subkey, 0), data()}),
         Outcome::Declines,
         ""},
        {"three keys: 20 wildcard entries, then the user's in trial 62",
         rsa,
         concat({junkWildcards(20), entry(rsa, subkey, 0), data()}),
         Outcome::Decrypts,
         ""},
        {"three keys: 21 wildcard entries, then the user's in trial 65",
         rsa,
         concat({junkWildcards(21), entry(rsa, subkey, 0), data()}),
         Outcome::Fails,
         "openpgp error: too many private-key trials for hidden recipients: more than 64"},
        {"named entries do not count against the wildcard budget",
         twoKeys,
         concat({entry(rsa, subkey, nobody),
                 entry(rsa, subkey, nobody),
                 junkWildcards(31),
                 entry(rsa, subkey, 0),
                 data()}),
         Outcome::Decrypts,
         ""},
        {"a wildcard is not tried on a key whose algorithm cannot decrypt",
         signOnlySubkey,
         concat({entry(rsa, subkey, 0), data()}),
         Outcome::Declines,
         ""},
        {"ECDH wildcard entries failing the key wrap and the curve are absorbed in the trial",
         eccRsa,
         concat({wrongWrap, offCurve, entry(rsa, subkey, 0), data()}),
         Outcome::Decrypts,
         ""},
        {"ECDH entry with a wrong key-wrap check naming the user's key",
         eccRsa,
         concat({test::packet(1,
                              test::pkeskBody(
                                  ecdh, 18, concat({test::mpi(ecdhPoint), {24}, Bytes(24, 0x5A)}))),
                 data()}),
         Outcome::Fails,
         "openpgp error: key wrap integrity check failed"},
        {"marker before the list",
         rsa,
         concat({test::markerPacket(), entry(rsa, subkey, subkey), data()}),
         Outcome::Decrypts,
         ""},
        {"two markers before the list",
         rsa,
         concat({test::markerPacket(), test::markerPacket(), entry(rsa, subkey, subkey), data()}),
         Outcome::Declines,
         ""},
        {"password entries before and after",
         rsa,
         concat({test::skeskPacket(), entry(rsa, subkey, subkey), test::skeskPacket(), data()}),
         Outcome::Decrypts,
         ""},
        {"password entry only", rsa, concat({test::skeskPacket(), data()}), Outcome::Declines, ""},
        {"missing key, then a present key",
         rsa,
         concat({entry(rsa, subkey, nobody), entry(rsa, subkey, subkey), data()}),
         Outcome::Decrypts,
         ""},
        {"first named key locked: its failure, the second not tried",
         locked,
         concat(
             {entry(lockedRing, lockedSubkey, lockedSubkey), entry(rsa, subkey, subkey), data()}),
         Outcome::Fails,
         "openpgp error: checksum mismatch at ",
         true},
        {"wildcard after signing-only keys and rings",
         eccRsa,
         concat({entry(rsa, signing, 0), data()}),
         Outcome::Decrypts,
         ""},
        {"named non-matching, then wildcard",
         rsa,
         concat({entry(rsa, subkey, nobody), entry(rsa, subkey, 0), data()}),
         Outcome::Decrypts,
         ""},
        {"wildcard that no key opens",
         rsa,
         concat({entry(lockedRing, lockedSubkey, 0), data()}),
         Outcome::Declines,
         ""},
        {"ECDH recipient with a point off the curve",
         eccRsa,
         concat({ecdhEntry, data()}),
         Outcome::Fails,
         "openpgp error: ephemeral point not on the curve"},
        {"stub named",
         stub,
         concat({entry(rsa, primary, primary), data()}),
         Outcome::Fails,
         "openpgp error: secret key has no secret material"},
        {"stub passed over in the trial",
         stub,
         concat({entry(rsa, subkey, 0), data()}),
         Outcome::Decrypts,
         ""},
        {"duplicate primary: the later ring without the subkey",
         concat({rsa, primaryOnly}),
         concat({entry(rsa, subkey, subkey), data()}),
         Outcome::Declines,
         ""},
        {"duplicate primary: the later ring with the subkey",
         concat({primaryOnly, rsa}),
         concat({entry(rsa, subkey, subkey), data()}),
         Outcome::Decrypts,
         ""},
        {"algorithm 35 for someone else",
         rsa,
         concat({algorithm35(nobody), entry(rsa, subkey, subkey), data()}),
         Outcome::Decrypts,
         ""},
        {"algorithm 35 as a wildcard: passed over in the trial",
         rsa,
         concat({algorithm35(0), entry(rsa, subkey, 0), data()}),
         Outcome::Decrypts,
         ""},
        {"algorithm 35 naming the user's key",
         rsa,
         concat({algorithm35(subkey), entry(rsa, subkey, subkey), data()}),
         Outcome::Fails,
         "openpgp error: unknown asymmetric algorithm: 35"},
        {"X25519 entry naming the user's RSA key",
         rsa,
         concat({x25519Entry, entry(rsa, subkey, subkey), data()}),
         Outcome::Fails,
         "openpgp error: a key of public-key algorithm 1 cannot open a session key of algorithm "
         "25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FilterRun run =
            test::runWithKeyring(c.keyring, test::pgpMimeMessage(test::armor(c.packets)));
        switch (c.outcome) {
            case Outcome::Decrypts:
                EXPECT_EQ(run.status, 0);
                EXPECT_EQ(run.out, decryptedOutput());
                EXPECT_EQ(run.err, "");
                break;
            case Outcome::Declines:
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err, "");
                break;
            case Outcome::Fails:
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.out, "");
                if (c.reportPrefix) {
                    EXPECT_EQ(run.err.rfind(c.report, 0), 0u) << run.err;
                    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
                } else {
                    EXPECT_EQ(run.err, c.report + "\n");
                }
                break;
        }
    }
}

}  // namespace

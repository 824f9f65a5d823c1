// The packet layer speaks the wire vocabulary's names as its own: platform::openpgp::PacketTag is
// platform::wire::PacketTag, and so for every name below.
#pragma once

#include "platform/wire/vocabulary.h"

namespace platform::openpgp {

using wire::AeadAlgorithm;
using wire::CompressionAlgorithm;
using wire::Curve;
using wire::GnuS2kMode;
using wire::HashAlgorithm;
using wire::PacketTag;
using wire::PublicKeyAlgorithm;
using wire::S2kType;
using wire::S2kUsage;
using wire::SymmetricAlgorithm;

using wire::curveFromOid;
using wire::fingerprintPrefix;
using wire::fromWire;
using wire::isPrivateAlgorithm;
using wire::isPrivateTag;
using wire::micalgName;
using wire::newFormatHeaderOctet;
using wire::oldFormatHeaderOctet;
using wire::wireOctet;

}  // namespace platform::openpgp

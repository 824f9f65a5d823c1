#include "platform/openpgp/library_versions.h"

#include <string>

#include <bzlib.h>
#include <zlib.h>

#ifdef MAILUNSEAL_ISAL
#include <isa-l.h>
#endif

namespace platform::openpgp {

std::vector<crypto::LibraryVersion> libraryVersions() {
    std::vector<crypto::LibraryVersion> versions = crypto::libraryVersions();
    versions.push_back({"zlib", zlibVersion()});
    // bzip2 reports "1.0.8, 13-Jul-2019": the version is what comes before the comma.
    std::string bzip2 = BZ2_bzlibVersion();
    versions.push_back({"bzip2", bzip2.substr(0, bzip2.find(','))});
#ifdef MAILUNSEAL_ISAL
    // ISA-L reports no version at run time; this is the one of the headers it was built with.
    versions.push_back({"ISA-L",
                        std::to_string(ISAL_MAJOR_VERSION) + "." +
                            std::to_string(ISAL_MINOR_VERSION) + "." +
                            std::to_string(ISAL_PATCH_VERSION)});
#else
    versions.push_back({"ISA-L", "not built in (zlib inflates)"});
#endif
    return versions;
}

}  // namespace platform::openpgp

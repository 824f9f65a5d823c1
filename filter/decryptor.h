// The PGP/MIME decryption filter (RFC 3156): reads one encrypted message on standard input,
// decrypts it with the user's secret keyring and writes the decrypted message.
#pragma once

#include "platform/io/input_stream.h"

class Decryptor {
public:
    // The process entry: arguments are ignored; returns the exit status.
    static int main(int argc, char** argv);

    Decryptor();
    // True when the decrypted message was written; false for a message it cannot decrypt.
    bool decrypt(platform::io::InputStream& in);
};

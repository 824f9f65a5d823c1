// The SEIPD v2 benchmark fixtures of bench/run.sh, made with OpenPGP.js 6 (pinned in
// package.json): a v4 RSA-3072 key that announces SEIPD v2, and messages to it in AES-256 OCB
// with ZLIB, like gpg's defaults for the SEIPD v1 fixtures.
//
//   node seipd2.mjs key OUT          the unprotected secret key, binary
//   node seipd2.mjs encrypt KEY IN OUT   IN (binary) encrypted to KEY, armored
//   node seipd2.mjs v6key OUT        an unprotected v6 key with an X25519 subkey, binary (the
//                                    hostile-sender bombs of bench/bombs.sh)
//   node seipd2.mjs entry KEY HEX OUT    the session key packet to KEY for the AES-256 session
//                                    key HEX of a SEIPD v2 OCB message, binary
import * as openpgp from 'openpgp';
import { readFileSync, writeFileSync } from 'node:fs';

const [command, ...args] = process.argv.slice(2);

if (command === 'key') {
    const { privateKey } = await openpgp.generateKey({
        type: 'rsa',
        rsaBits: 3072,
        userIDs: [{ name: 'Bench SEIPD v2', email: 'bench-seipd2@example.org' }],
        format: 'binary',
        config: { aeadProtect: true },
    });
    writeFileSync(args[0], privateKey);
} else if (command === 'encrypt') {
    const key = await openpgp.readPrivateKey({ binaryKey: readFileSync(args[0]) });
    const armored = await openpgp.encrypt({
        message: await openpgp.createMessage({ binary: new Uint8Array(readFileSync(args[1])) }),
        encryptionKeys: key,
        config: {
            preferredSymmetricAlgorithm: openpgp.enums.symmetric.aes256,
            preferredAEADAlgorithm: openpgp.enums.aead.ocb,
            preferredCompressionAlgorithm: openpgp.enums.compression.zlib,
        },
    });
    writeFileSync(args[2], armored);
} else if (command === 'v6key') {
    const { privateKey } = await openpgp.generateKey({
        type: 'curve25519',
        userIDs: [{ name: 'Bench bombs', email: 'bench-bombs@example.org' }],
        format: 'binary',
        config: { v6Keys: true },
    });
    writeFileSync(args[0], privateKey);
} else if (command === 'entry') {
    const key = await openpgp.readPrivateKey({ binaryKey: readFileSync(args[0]) });
    const entry = await openpgp.encryptSessionKey({
        data: Uint8Array.from(Buffer.from(args[1], 'hex')),
        algorithm: 'aes256',
        aeadAlgorithm: 'ocb',
        encryptionKeys: key,
        format: 'binary',
    });
    writeFileSync(args[2], entry);
} else {
    console.error('usage: node seipd2.mjs key OUT | encrypt KEY IN OUT | v6key OUT | entry KEY HEX OUT');
    process.exit(2);
}

// Key and message maker for the OpenPGP.js fixtures, driven by ../make-openpgpjs.sh:
//
//   node make.mjs key WORK NAME TYPE VERSION AEAD
//       TYPE curve25519 | curve448 (the RFC 9580 algorithms) | ecc (legacy EdDSA and ECDH on
//       Curve25519); VERSION 4 | 6; AEAD yes | no: whether the key announces SEIPD v2 (and its
//       AEAD cipher suites), which is what makes OpenPGP.js write SEIPD v2 to it.
//       Writes WORK/NAME.key (binary, unprotected) and WORK/NAME.pub.
//   node make.mjs encrypt WORK CASE KEY MODE CHUNK SIGNED
//       Encrypts WORK/CASE.entity to WORK/KEY.key (signed by it when SIGNED is yes) with MODE
//       ocb | eax | gcm as the preferred AEAD algorithm and CHUNK as the chunk size octet, then
//       decrypts it again. Writes WORK/CASE.asc (the armored message) and WORK/CASE.inner (the
//       packets inside the encryption layer).
//   node make.mjs mail WORK CASE KEY
//       Signs and encrypts WORK/CASE.entity to WORK/KEY.key, by that key, as binary data
//       (createMessage({ binary }): a binary-mode signature), with the preferences the key
//       announces. Writes WORK/CASE.asc and WORK/CASE.inner as above.
//   node make.mjs unwrap WORK CASE KEYFILE SIGNED
//       Decrypts WORK/CASE.asc, another producer's message, with the secret key in KEYFILE
//       (binary) and writes WORK/CASE.inner as above.
//   node make.mjs armor WORK KEYFILE OUT
//       Writes the secret key in KEYFILE (binary) to OUT in OpenPGP.js's own armor, which for
//       a v6 key has no checksum line (RFC 9580 §6.1 makes it optional).
//   node make.mjs verify WORK KEYFILE PART SIGNATURES
//       Verifies every signature packet in SIGNATURES (binary) over the octets of PART with the
//       key in KEYFILE (binary), as a reader verifies the first part of multipart/signed; fails
//       unless each one is valid.
import { readFileSync, writeFileSync } from 'node:fs';
import * as openpgp from 'openpgp';

const date = new Date('2024-01-01T12:00:00Z');
const [command, work, ...args] = process.argv.slice(2);
const path = (name, ext) => `${work}/${name}.${ext}`;

async function makeKey(name, type, version, aead) {
    const config = { v6Keys: version === '6', aeadProtect: aead === 'yes' };
    const { privateKey } = await openpgp.generateKey({
        type,
        userIDs: [{ name: `Fixture OpenPGP.js ${name}`, email: `${name}@fixtures.example.org` }],
        date,
        format: 'object',
        config,
    });
    writeFileSync(path(name, 'key'), privateKey.write());
    writeFileSync(path(name, 'pub'), privateKey.toPublic().write());
}

async function encrypt(name, keyName, mode, chunk, signed) {
    const key = await openpgp.readPrivateKey({ binaryKey: readFileSync(path(keyName, 'key')) });
    const config = {
        preferredAEADAlgorithm: openpgp.enums.aead[mode],
        aeadChunkSizeByte: Number(chunk),
    };
    const message = await openpgp.createMessage({
        binary: new Uint8Array(readFileSync(path(name, 'entity'))),
        format: 'binary',
        date,
    });
    const armored = await openpgp.encrypt({
        message,
        encryptionKeys: key,
        signingKeys: signed === 'yes' ? key : undefined,
        date,
        config,
    });
    writeFileSync(path(name, 'asc'), armored);

    await unwrap(name, key, signed, date);
}

async function mail(name, keyName) {
    const key = await openpgp.readPrivateKey({ binaryKey: readFileSync(path(keyName, 'key')) });
    const message = await openpgp.createMessage({
        binary: new Uint8Array(readFileSync(path(name, 'entity'))),
        format: 'binary',
        date,
    });
    const armored = await openpgp.encrypt({ message, encryptionKeys: key, signingKeys: key, date });
    writeFileSync(path(name, 'asc'), armored);
    await unwrap(name, key, 'yes', date);
}

// Writes WORK/CASE.inner: a literal data packet with the decrypted content, then the payload's
// signature packets (checked first) as OpenPGP.js serialises them again, which is the octets
// read for a canonically encoded signature. The signature packets of a one-pass signed message
// come after the data and are read with it, so they are taken from the verification results.
async function unwrap(name, key, signed, when) {
    const { data, signatures } = await openpgp.decrypt({
        message: await openpgp.readMessage({ armoredMessage: readFileSync(path(name, 'asc'), 'utf8') }),
        decryptionKeys: key,
        verificationKeys: signed === 'yes' ? key : [],
        expectSigned: signed === 'yes',
        format: 'binary',
        date: when,
    });
    const literal = new openpgp.LiteralDataPacket(when);
    literal.setBytes(data, openpgp.enums.literal.binary);
    const packets = new openpgp.PacketList();
    packets.push(literal);
    for (const result of signatures) {
        await result.verified;
        packets.push(...(await result.signature).packets);
    }
    writeFileSync(path(name, 'inner'), packets.write());
}

if (command === 'key') {
    await makeKey(...args);
} else if (command === 'encrypt') {
    await encrypt(...args);
} else if (command === 'mail') {
    await mail(...args);
} else if (command === 'unwrap') {
    const [name, keyFile, signed] = args;
    const key = await openpgp.readPrivateKey({ binaryKey: readFileSync(keyFile) });
    await unwrap(name, key, signed, new Date());
} else if (command === 'armor') {
    const [keyFile, out] = args;
    const key = await openpgp.readPrivateKey({ binaryKey: readFileSync(keyFile) });
    writeFileSync(out, key.armor());
} else if (command === 'verify') {
    const [keyFile, part, signatureFile] = args;
    const key = await openpgp.readPrivateKey({ binaryKey: readFileSync(keyFile) });
    const signature = await openpgp.readSignature({
        binarySignature: new Uint8Array(readFileSync(signatureFile)),
    });
    const message = await openpgp.createMessage({ binary: new Uint8Array(readFileSync(part)) });
    const { signatures } = await openpgp.verify({
        message,
        signature,
        verificationKeys: key.toPublic(),
        expectSigned: true,
    });
    for (const result of signatures) {
        await result.verified;
    }
    console.log(`${part}: ${signatures.length} valid signature(s)`);
} else {
    throw new Error(`unknown command ${command}`);
}

#include <gtest/gtest.h>
#include <iostream>
#include "support/message_builder.h"
namespace {
void show(const std::string& entity, bool sign, const std::string& locale = "C.UTF-8") {
    test::Bytes payload = test::literalPacket(test::bytes(entity));
    if (sign) payload = test::concat({payload, test::signaturePacket(test::signatureV4Body(1,1,8,{},{},test::mpi({1,2})))});
    auto r = test::runWithKeyring(test::rsaRing(), test::encryptedMessage(payload, "Subject: s\r\n"), locale);
    std::string out = r.out;
    std::cout << "=== status " << r.status << " err " << r.err << "\n";
    for (char c : out) { if (c=='\r') std::cout << "\\r"; else if (c=='\n') std::cout << "\\n\n"; else std::cout << c; }
    std::cout << std::endl;
}
TEST(Probe, All) {
    show("Content-Type: text/plain; format=flowed\r\n\r\ncaf\xc3\xa9 x\r\n", false);
    show("Content-Type: Text/Plain; Format=\"flowed\"; X=\"a b\"\r\n\r\nhi\r\n", false);
    show("Content-Type: text/plain\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 f\r\n#86)C\r\n`\r\nend\r\n", false);
    show("Content-Type: text/plain\r\nContent-Transfer-Encoding: Quoted-Printable\r\n\r\ncaf=C3=A9 ok=\r\n more\r\n", false);
    show("Content-Type: text/plain\n\nline1\nline2\n", false);
    show(" folded\r\nX: y\r\n\r\nbody\r\n", true);
    show(" folded\r\nX: y\r\n\r\nbody\r\n", false);
    show("Content-Type: text/plain\r\rbody\r", true);
    show("\r\nbody only\r\n", false);
    show("Content-Type: application/octet-stream\r\n\r\n\x01\x02 binary", false);
    show("Content-Type: text/plain\r\n\r\n\xff\xfe\xfd\xfc a", false);
    show("Content-Type: text/plain; charset=utf-16\r\n\r\nab\r\ncd\xc3\xa9\r\n", false);
    show("Content-Type: text/html; charset=\"UTF-8\"\r\nContent-Disposition: inline\r\n\r\n<p>caf\xc3\xa9</p>", false);
    show("Content-Type: multipart/alternative; boundary=\"q\"\r\n\r\npreamble\r\n--q\r\nContent-Type: text/plain\r\n\r\nA\r\n--q--\r\n", true);
}
}

#include "filter/decryptor.h"

int main(int argc, char** argv) {
    return Decryptor::main(argc, argv);
}

# Shared by the make-*.sh scripts here (sourced, not run): the plaintext entities and the call
# that turns a producer's payload into a fixture directory.
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 >/dev/null || { echo "$0: python3 is needed" >&2; exit 1; }

# An unsigned entity: text/plain with its charset and 7bit, LF lines (written back unchanged).
entity_plain() {  # case producer
    printf 'Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\n\n'
    printf 'Hello Bob,\n\nthis message was encrypted by %s for the fixture "%s".\n\n-- \nAlice\n' "$2" "$1"
}

# A signed entity: CR LF lines, so that the signature over it verifies over the first part.
entity_signed() {  # case producer
    printf 'Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n'
    printf 'Signed and encrypted by %s (%s).\r\n\r\nThe signature covers this entity.\r\n' "$2" "$1"
}

# Writes $here/CASE from the armored payload, the entity and the packets inside the encryption
# (--inner FILE) or the literal content alone (--literal FILE); see fixture.py.
fixture() {  # case armor entity --inner|--literal file [--signed]
    local name=$1 armor=$2 entity=$3
    shift 3
    python3 "$here/fixture.py" "$here/$name" "$name" "$armor" "$entity" "$@"
}

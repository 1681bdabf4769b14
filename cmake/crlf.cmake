# Copies INPUT to OUTPUT with CR LF line ends, as Windows editors expect.
# Lines that already end in CR LF keep them.
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")

// The code page of command-line names, as far as the path split needs it.
#ifndef BRENNICK_PLATFORM_CODE_PAGE_H_
#define BRENNICK_PLATFORM_CODE_PAGE_H_

namespace brennick {

// Whether a byte of the names' code page begins a double-byte character,
// whose second byte is then never a separator or a dot.
using LeadByteTest = bool (*)(unsigned char byte);

// Names in UTF-8 or a single-byte code page: no byte leads another.
inline bool noLeadBytes(unsigned char /*byte*/) { return false; }

}  // namespace brennick

#endif  // BRENNICK_PLATFORM_CODE_PAGE_H_

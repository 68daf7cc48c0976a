// What the ZTXML archive's writer and reader share; for the archive's own files only.
#pragma once

#include <cstdint>

// The source location its errors name.
#define ZT_XML_FILE u"Shared\\Code\\Common\\ZTXMLArchive"

namespace ztxml {

inline constexpr char16_t kDeclaration[] = u"<?xml version=\"1.0\"?>";
// The declaration after its "<", as the tokenizer meets it.
inline constexpr uint32_t kDeclarationTail = sizeof(kDeclaration) / sizeof(char16_t) - 2;

}  // namespace ztxml

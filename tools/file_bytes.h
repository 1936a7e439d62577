// Whole files in and out, with messages that name the file. "-" is
// standard input or output.
#pragma once

#include <cstddef>
#include <string>

#include <cryptopp/secblock.h>

namespace tool {

// The file's bytes, in memory that is wiped when released: a file may hold
// a private key.
CryptoPP::SecByteBlock readFileBytes(const std::string& path);

enum class FileAccess { Shared, OwnerOnly };

// Replaces the file's content; OwnerOnly for what must stay private, such
// as a decrypted message.
void writeFileBytes(const std::string& path, const unsigned char* bytes, std::size_t size,
                    FileAccess access = FileAccess::Shared);
void writeFileText(const std::string& path, const std::string& text);

}  // namespace tool

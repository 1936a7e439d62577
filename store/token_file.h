// The token file: where a reader's token lives.
#pragma once

#include "platform/app_data_folder.h"

namespace store {

// Reserved keys of the token file. They share the key space with objects.
inline constexpr const char* kReaderKey = "__reader__";
inline constexpr const char* kPinKey = "__pin__";
inline constexpr const char* kPukKey = "__puk__";

// A reader name becomes a file name: it must be a plain, non-empty name.
bool isAcceptableReaderName(const char* readerName);

// Appends "/", the reader name and ".bin" to the folder path; false, with
// the path left as it was, when the whole path does not fit.
bool appendTokenFileName(char (&path)[platform::kMaxPath], const char* readerName);

}  // namespace store

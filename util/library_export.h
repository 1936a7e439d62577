// How libzev2 and libferrandel mark what they export, and how the compiler
// is told that a function takes a printf format. The one place where these
// compiler-specific words are written.
#pragma once

#if defined(_WIN32)
#define ZEV_EXPORT_SYMBOL __declspec(dllexport)
#define ZEV_IMPORT_SYMBOL __declspec(dllimport)
#else
#define ZEV_EXPORT_SYMBOL __attribute__((visibility("default")))
#define ZEV_IMPORT_SYMBOL
#endif

#if defined(ZEV2_BUILDING)
#define ZEV_API ZEV_EXPORT_SYMBOL
#else
#define ZEV_API ZEV_IMPORT_SYMBOL
#endif

// Hosts reach the driver's operations through its table or by looking them
// up, never by linking to the library: nothing to import.
#if defined(FERRANDEL_BUILDING)
#define FERRANDEL_API ZEV_EXPORT_SYMBOL
#else
#define FERRANDEL_API
#endif

// mingw-w64's C++ runtime formats as C99 does, not as the Microsoft one.
#if defined(__MINGW32__)
#define ZEV_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#elif defined(__GNUC__)
#define ZEV_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define ZEV_PRINTF_FORMAT(formatIndex, firstArgument)
#endif
